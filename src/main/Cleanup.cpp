#include "main/Cleanup.h"

void EditGameSettings()
{
}

void RemoveMainMenuLogos(RE::GameMenu*)
{
}
