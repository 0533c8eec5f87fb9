// OrvikFree.exe as a user starts it: a real process, its window found on screen by
// class and title, closed as the user closes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The same text as kWindowClassName in win32_window.h. This test includes no host header, so the
// two must be changed together or the window is never found.
constexpr const wchar_t* kClass = L"ORVIK_FREE_WINDOW";
constexpr const wchar_t* kTitle = L"Orvik Free";

// Starts from the test's own executable and not the current folder, so the tests can be run from
// anywhere. The separator stays: in "C:\t\a.exe" the last one is at index 4, and resizing to 5
// leaves "C:\t\".
std::wstring BesideMe(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

std::wstring Program()
{
    return BesideMe(L"OrvikFree.exe");
}

// Owns one child process and the read end of its output pipe. Check started() first: without a
// process the handles and id stay zero and the waits mean nothing. The destructor ends a program
// that is still running, so a failed ASSERT leaves none behind.
class Started {
public:
    // Starts `program` with its standard error on a pipe of ours.
    explicit Started(const std::wstring& program, const std::wstring& arguments = L"")
    {
        // TRUE makes both pipe ends inheritable, which the child needs for the write end. The read
        // end is then taken back out, so that only this process holds it.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        m_errors = readEnd;
        STARTUPINFOW startup{sizeof startup};
        startup.dwFlags = STARTF_USESTDHANDLES;
        // Output and error share one write end, so Errors() returns both as a single stream.
        startup.hStdError = writeEnd;
        startup.hStdOutput = writeEnd;
        startup.hStdInput = nullptr;
        // The quotes keep a program path with spaces together as the first argument.
        // CreateProcessW may write into the command line, so it gets a mutable local string and
        // not a literal.
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        // Inheritance has to be on for the child to receive the pipe. Our copy of the write end is
        // closed straight afterwards; while it stayed open, the read loop in Errors() would never
        // reach the end of the pipe.
        m_started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &m_process) != 0;
        ::CloseHandle(writeEnd);
    }

    ~Started()
    {
        if (m_started) {
            // A wait of zero only asks whether the process has ended. Exit code 99 is one that no
            // test expects.
            if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(m_process.hProcess, 99);
            ::CloseHandle(m_process.hProcess);
            ::CloseHandle(m_process.hThread);
        }
        ::CloseHandle(m_errors);
    }

    bool started() const { return m_started; }

    // The program's visible main window, waited for while the program runs.
    HWND WaitForWindow() const
    {
        // Allows 30 seconds for slow starts; a normal run returns as soon as the window shows.
        const ULONGLONG limit = ::GetTickCount64() + 30000;
        while (::GetTickCount64() < limit) {
            if (HWND window = VisibleWindow())
                return window;
            // This wait is both the 20 ms pause between searches and the early way out: if the
            // program ends without a window, the caller gets null at once instead of after the
            // full limit.
            if (::WaitForSingleObject(m_process.hProcess, 20) == WAIT_OBJECT_0)
                return nullptr;
        }
        return nullptr;
    }

    // Class and title alone could match another running copy, so the owner's process id decides.
    // Hidden windows are passed over, because the host creates its window hidden and shows it
    // later.
    HWND VisibleWindow() const
    {
        // Passing the previous match as the starting point continues the search behind it, so
        // every window with this class and title is looked at.
        for (HWND window = ::FindWindowExW(nullptr, nullptr, kClass, kTitle); window;
             window = ::FindWindowExW(nullptr, window, kClass, kTitle)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == m_process.dwProcessId && ::IsWindowVisible(window))
                return window;
        }
        return nullptr;
    }

    // No value means the program was still running after 30 seconds. Callers compare with an
    // optional holding the expected code, so a timeout fails the test and cannot be mistaken for a
    // code.
    std::optional<DWORD> WaitForExit() const
    {
        if (::WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    // Everything written to standard error and output, once the program has ended.
    std::string Errors() const
    {
        std::string text;
        char buffer[512];
        DWORD read = 0;
        // ReadFile blocks while the pipe is empty and a writer is still open, and fails once the
        // last write end has closed. That failure is the normal end of the loop, so call this
        // after WaitForExit.
        while (::ReadFile(m_errors, buffer, sizeof buffer, &read, nullptr) && read > 0)
            text.append(buffer, read);
        return text;
    }

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_errors = nullptr;
    bool m_started = false;
};

// The user's display scale for programs started while this lives.
class LogPixels {
public:
    explicit LogPixels(DWORD dpi)
    {
        DWORD size = sizeof m_saved;
        // m_had records whether a DWORD value was there before. The destructor needs it to choose
        // between writing the old value back and deleting the one set here, so that a user without
        // the setting ends up without it again.
        m_had = ::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                               &m_saved, &size) == ERROR_SUCCESS;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
    ~LogPixels()
    {
        if (m_had)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &m_saved,
                              sizeof m_saved);
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    }

private:
    DWORD m_saved = 96;
    bool m_had = false;
};

// The folder is named after this process's id, so two copies alive at once would share it. The
// test's loop destroys each copy before it makes the next.
class TempCopy {
public:
    // A copy of the program in a folder of its own, with or without a data folder.
    explicit TempCopy(bool withDataFolder)
    {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, base);
        m_folder = std::filesystem::path(base) / (L"orvik-e2e-" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(m_folder);
        // The folders are created empty: the program finds its data folder but no application in
        // it, which is a different failure from having no data folder.
        if (withDataFolder)
            std::filesystem::create_directories(m_folder / L"data" / L"assets");
        ::CopyFileW(Program().c_str(), program().c_str(), FALSE);
    }
    ~TempCopy()
    {
        // With an error code remove_all does not throw for file system errors, which a destructor
        // must not let out. Declare the Started object after the copy, so that the process is gone
        // first; Windows does not delete a running executable.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::wstring program() const { return (m_folder / L"OrvikFree.exe").wstring(); }

private:
    std::filesystem::path m_folder;
};

} // namespace

TEST(OrvikFreeExe, OpensScaledForTheDisplayAndReturnsZeroWhenClosed)
{
    struct Case {
        DWORD dpi;
        RECT expected;
    };
    // Position and size are both scaled by dpi / 96. At 144 that is 1.5, so 10 becomes 15 and 1280
    // becomes 1920. At 120 it is 1.25, and 10 gives 12.5, which must come out as 12.
    const Case cases[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}},
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Case& c : cases) {
        // Must exist before the program starts and outlive it. Being declared first, it restores
        // the user's setting only after the program object is destroyed.
        LogPixels scale(c.dpi);
        Started program(Program(), L"--primeiro \"segundo argumento\"");
        ASSERT_TRUE(program.started()) << c.dpi;
        HWND window = program.WaitForWindow();
        ASSERT_NE(window, nullptr) << c.dpi;
        RECT rect{};
        ::GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, c.expected.left) << c.dpi;
        EXPECT_EQ(rect.top, c.expected.top) << c.dpi;
        // Width and height are compared apart from the position, so a wrong origin does not also
        // show up as a wrong size.
        EXPECT_EQ(rect.right - rect.left, c.expected.right - c.expected.left) << c.dpi;
        EXPECT_EQ(rect.bottom - rect.top, c.expected.bottom - c.expected.top) << c.dpi;
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        // WM_CLOSE was only posted, so the program handles it in its own message loop; the exit
        // code shows that the loop ended normally.
        EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0)) << c.dpi;
    }
}

TEST(OrvikFreeExe, WithoutItsApplicationOrDataFolderExitsWithOneAndNoWindow)
{
    struct Case {
        const char* name;
        bool dataFolder;
        const char* line;
    };
    // With a null line only the opening of the message is checked, otherwise the entire output
    // including the final CR LF. The text is spelled as UTF-8 bytes, for example \xc3\xa3 for "ã".
    // A hex escape takes in any hex digits after it, so a letter from a to f directly behind one
    // needs a split literal.
    const Case cases[] = {
        {"data folder without app.so", true, nullptr},
        {"no data folder", false,
         "N\xc3\xa3o foi poss\xc3\xadvel iniciar o Orvik Free: a pasta de dados n\xc3\xa3o foi encontrada.\r\n"},
    };
    for (const Case& c : cases) {
        TempCopy copy(c.dataFolder);
        Started program(copy.program());
        ASSERT_TRUE(program.started()) << c.name;
        // Comes before Errors(), which would block while the program still held the pipe.
        EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(1)) << c.name;
        EXPECT_EQ(program.VisibleWindow(), nullptr) << c.name;
        const std::string errors = program.Errors();
        if (c.line)
            EXPECT_EQ(errors, c.line) << c.name;
        else
            EXPECT_NE(errors.find("N\xc3\xa3o foi poss\xc3\xadvel iniciar o Orvik Free"), std::string::npos) << c.name;
    }
}

namespace {

// Returns a copy, so the bytes remain usable after the module is freed. A missing resource gives
// an empty vector, which the callers' checks then report.
std::vector<unsigned char> Resource(HMODULE module, LPCWSTR type, int id)
{
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found)
        return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(::LockResource(loaded));
    return std::vector<unsigned char>(data, data + ::SizeofResource(module, found));
}

// The block name is the language and code page in hex: 0409 and 04e4, which is 1252. It has to
// agree with the translation entry checked at the end of the test. A missing key gives "(none)",
// so the failure shows readable text.
std::wstring VersionText(const std::vector<unsigned char>& block, const wchar_t* key)
{
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0)
        return L"(none)";
    return static_cast<const wchar_t*>(value);
}

} // namespace

TEST(OrvikFreeExe, CarriesIconVersionAndManifest)
{
    // Opened as data, the program's resources can be read without running any of its code.
    HMODULE module = ::LoadLibraryExW(Program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);

    const std::vector<unsigned char> group = Resource(module, RT_GROUP_ICON, 101);
    ASSERT_GE(group.size(), 6u);
    // The icon group starts with a 6-byte header whose last two bytes are the count, low byte
    // first. Entries of 14 bytes follow, so seven icons take 6 + 14 * 7 = 104 bytes.
    const unsigned count = group[4] | (group[5] << 8);
    std::vector<int> sizes;
    // The second condition keeps a count larger than the data from reading past the end.
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
        const unsigned char width = group[6 + 14 * i];
        // Width is a single byte, so 256 does not fit and is stored as 0.
        sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

    const std::vector<unsigned char> manifestBytes = Resource(module, RT_MANIFEST, 1);
    const std::string manifest(manifestBytes.begin(), manifestBytes.end());
    // Searches for fragments, so the manifest's layout may change freely. The angle brackets
    // around PerMonitorV2 require it to be the element's whole text.
    for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    ::FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(Program().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // The pointers that VerQueryValueW hands out below point into this block, so it must stay
    // alive and unchanged while they are used.
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(Program().c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD((1 << 16) | 0));
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD((67 << 16) | 75));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    struct Text {
        const wchar_t* key;
        const wchar_t* value;
    };
    const Text texts[] = {
        {L"CompanyName", L"Orvik"},         {L"FileDescription", L"Orvik Free Player"},
        {L"FileVersion", L"1.0.67+75"},     {L"InternalName", L"OrvikFree"},
        {L"OriginalFilename", L"OrvikFree.exe"}, {L"ProductName", L"Orvik Free"},
        {L"ProductVersion", L"1.0.67+75"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(VersionText(block, t.key), t.value);

    WORD* translation = nullptr;
    UINT translationLength = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &translationLength));
    // The entry is two 16-bit words, language and then code page, so 4 bytes are needed before
    // both can be read.
    ASSERT_GE(translationLength, 4u);
    EXPECT_EQ(translation[0], 0x409);
    EXPECT_EQ(translation[1], 1252);
}
