// Only its presence matters: the plugin tells the Steam build of the game by a
// loaded module of this name.
extern "C" __declspec(dllexport) bool SteamAPI_Init()
{
	return false;
}
