// The program's entry point, as the class library provides it: the application object's
// InitInstance runs the program.
#include "platform/gui/GuiProgram.h"

int main(int argc, char* argv[]) {
#ifdef USE_LOCAL_PROXY
    constexpr bool bLocalProxy = true;
#else
    constexpr bool bLocalProxy = false;
#endif
    return RunGuiProgram(argc, argv, bLocalProxy);
}
