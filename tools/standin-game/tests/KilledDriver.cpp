// A test program that is killed while the driver runs a game for it that hangs,
// as ctest's timeout kills one: at once, running none of its own code again.
// Exit code Started::kKilledExitCode once the game hung; 3 when it never did.

#include <windows.h>

#include "StandinDriver.h"

int main()
{
	standin::Started game({ .args = { "--hang-at", "menu" }, .plugin = standin::ProbeDll().string(), .folder = "StandinDeadline-killed-driver" });
	if (!game.WaitForLine("standin: hang at=menu")) {
		return 3;
	}
	::TerminateProcess(::GetCurrentProcess(), standin::Started::kKilledExitCode);
	return 3;
}
