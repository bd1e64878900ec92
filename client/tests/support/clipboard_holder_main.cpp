// Holds a text on the display's clipboard for a window test, as another program the player copied from would:
// the text given as the one argument goes on the clipboard, "holding" is printed, and the text is handed to whoever
// asks until the program is ended (SIGTERM or SIGINT) or a minute has passed.
#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <text>\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    if (SDL_SetClipboardText(argv[1]) != 0) {
        std::fprintf(stderr, "the clipboard refused the text: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    // The owner of the clipboard answers each request from its event queue.
    constexpr Uint32 HOLD_MS = 60'000;
    Uint32 const start = SDL_GetTicks();
    bool quit = false;
    while (!quit && SDL_GetTicks() - start < HOLD_MS) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            quit = quit || event.type == SDL_QUIT;
        SDL_Delay(5);
    }
    SDL_Quit();
    return 0;
}
