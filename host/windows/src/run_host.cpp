#include "run_host.h"

#include "host_window.h"
#include "text_utf.h"

#include <ios>
#include <memory>

namespace orvik::winhost {
namespace {

// The single-threaded apartment for the whole run, left on every way out.
class ApartmentScope {
public:
    explicit ApartmentScope(SystemCalls& system) : m_system(system)
    {
        m_entered = SUCCEEDED(m_system.EnterSingleThreadedApartment());
    }
    ~ApartmentScope()
    {
        if (m_entered)
            m_system.LeaveApartment();
    }
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;

private:
    SystemCalls& m_system;
    bool m_entered = false;
};

std::wstring ExecutablePath(SystemCalls& system)
{
    // Paths may be longer than MAX_PATH; the call cuts the path to the buffer, so grow
    // it until the whole path fits.
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2) {
        std::wstring buffer(capacity, L'\0');
        const DWORD length = system.ModuleFileName(buffer.data(), capacity);
        if (length == 0)
            return {};
        if (length < capacity) {
            buffer.resize(length);
            return buffer;
        }
    }
    return {};
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::wstring DataFolderBeside(const std::wstring& executablePath)
{
    const std::size_t cut = executablePath.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return L"data";
    return executablePath.substr(0, cut + 1) + L"data";
}

void AttachDebugConsole(SystemCalls& system, EngineLibrary& engineLibrary)
{
    if (!system.CreateConsole())
        return;
    system.ReopenStandardStreamsOnConsole();
    std::ios::sync_with_stdio();
    engineLibrary.ResyncOutputStreams();
}

int RunHost(EngineLibrary& engineLibrary, SystemCalls& system, const wchar_t* commandLine)
{
    if (!system.AttachParentConsole() && system.DebuggerPresent())
        AttachDebugConsole(system, engineLibrary);

    ApartmentScope apartment(system);

    // Beside the executable, not in the current folder: a shortcut or another program
    // may start us from anywhere.
    EngineProject project;
    project.dataFolder = DataFolderBeside(ExecutablePath(system));
    project.arguments = CommandLineArgumentsUtf8(commandLine);
    if (!IsFolder(project.dataFolder)) {
        system.WriteErrorLine(kMissingDataFolderMessage);
        return 1;
    }

    auto window = std::make_unique<HostWindow>(std::move(project), engineLibrary, system);
    if (!window->CreateTopLevel(L"Orvik Free", Point{10, 10}, Size{1280, 720})) {
        window.reset();
        system.WriteErrorLine(kWindowFailedMessage);
        return 1;
    }
    window->SetQuitOnDestroy(true);

    MSG message{};
    int exitCode = 0;
    for (;;) {
        const BOOL got = system.NextMessage(&message);
        if (got == 0) {
            exitCode = static_cast<int>(message.wParam);
            break;
        }
        // -1 is a failure, not a message: carrying on would spin on it for ever.
        if (got == -1) {
            system.WriteErrorLine(kMessageLoopFailedMessage);
            exitCode = 1;
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    window.reset();
    return exitCode;
}

} // namespace orvik::winhost
