/*
 * Starts the program: wWinMain hands over to HostMain, whose StandInEngineLibrary lives on the
 * stack and so outlasts the whole of RunHost.
 */
#include "run_host.h"
#include "standin_engine.h"

#include <windows.h>

namespace orvik::winhost {

int HostMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    StandInEngineLibrary engineLibrary;
    return RunHost(engineLibrary, SystemCalls::Real(), ::GetCommandLineW());
}

} // namespace orvik::winhost

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    return orvik::winhost::HostMain(instance, previous, commandLine, show);
}
