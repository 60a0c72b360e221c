#pragma once
// The dialog program's run, as the layer's main performs it: the command line is read
// (CommandLine.h), the application object's InitInstance runs the program, then Qt's event
// loop until the last window closes.
// With bLocalProxy (the build that sends every request through 127.0.0.1:8888) a proxy
// is made to serve there first, for as long as the program runs (platform/proxy/LocalProxy.h).
int RunGuiProgram(int argc, char* argv[], bool bLocalProxy);
