#pragma once

#include "engine_library.h"
#include "system_calls.h"

namespace orvik::winhost {

inline constexpr const char* kMissingDataFolderMessage =
    "Não foi possível iniciar o Orvik Free: a pasta de dados não foi encontrada.";
inline constexpr const char* kWindowFailedMessage =
    "Não foi possível iniciar o Orvik Free: o aplicativo não pôde ser aberto.";
inline constexpr const char* kMessageLoopFailedMessage =
    "O Orvik Free foi encerrado porque a fila de mensagens do Windows falhou.";

// The host program from start to exit: console, COM apartment, the engine project from
// the "data" folder beside the executable with the command line's arguments, the main
// window, and the message loop. Returns the exit code: 0 once the window has closed,
// 1 when the program could not start.
int RunHost(EngineLibrary& engineLibrary, SystemCalls& system, const wchar_t* commandLine);

// Creates a console and points the standard streams, ours and the engine's, at it.
void AttachDebugConsole(SystemCalls& system, EngineLibrary& engineLibrary);

// The "data" folder beside the executable whose full path is `executablePath`.
std::wstring DataFolderBeside(const std::wstring& executablePath);

} // namespace orvik::winhost
