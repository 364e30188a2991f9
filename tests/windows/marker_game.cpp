// A game as small as one can be: started, it writes "started in {working folder}" into
// marker.txt in its working folder and ends. The road test looks for that file in the game's
// folder after pressing "► Играть".
#include <windows.h>

#include <cstdio>

int main() {
    char folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    FILE* marker = std::fopen("marker.txt", "w");
    if (!marker)
        return 1;
    std::fprintf(marker, "started in %s\n", folder);
    return std::fclose(marker) == 0 ? 0 : 1;
}
