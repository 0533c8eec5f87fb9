#include "codec_golden_vectors.h"
#include "device_diagnostics.h"
#include "host_window.h"
#include "standin_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace orvik::winhost;
using namespace orvik::embedding::portable;
using orvik::winhost::testing::FakeSystem;
using orvik::winhost::testing::InstalledLayout;
namespace vectors = orvik::testing::codec_vectors;

namespace {

// The host window's channel, called the way the application would call it.
class DiagnosticsCaller {
public:
    explicit DiagnosticsCaller(FakeSystem& system) : m_window(EngineProject{m_layout.dataFolder(), {}}, m_engine, system)
    {
        // A constructor cannot return the outcome, so it is kept for created(). Tests assert that
        // before send(), which goes through the view controller and engine without checking them.
        m_created = m_window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360});
    }

    bool created() const { return m_created; }

    // The raw reply; it must arrive before Send returns.
    Bytes send(const Bytes& message)
    {
        Bytes reply;
        bool answered = false;
        // The callback holds reply and answered by reference, and both end with this call, so an
        // answer is only usable while Send is running.
        m_window.viewController()->engine()->Messenger().Send(kDeviceDiagnosticsChannel, message,
                                                              [&](const Bytes& bytes) {
                                                                  EXPECT_FALSE(answered) << "answered twice";
                                                                  reply = bytes;
                                                                  answered = true;
                                                              });
        EXPECT_TRUE(answered);
        return reply;
    }

private:
    // The order of these members matters: the window is built from the layout's folder and the
    // engine library, and being declared after them it is also destroyed before them.
    InstalledLayout m_layout;
    StandInEngineLibrary m_engine;
    HostWindow m_window;
    bool m_created = false;
};

// Gives the keys in the map's own iteration order, so comparing the result with a vector checks
// order as well as presence. Each value must be a 64-bit integer; one encoded in 32 bits fails
// here even when its number is right.
std::vector<std::string> KeysOf(const EncodableValue& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.get<EncodableMap>()) {
        EXPECT_TRUE(value.is<std::int64_t>()) << key.get<std::string>();
        keys.push_back(key.get<std::string>());
    }
    return keys;
}

// An absent key gives -1, which fails the "greater than 0" checks instead of dereferencing null. A
// missing free or available figure would still pass its "at most the total" check; the key
// comparison is what catches that.
std::int64_t Figure(const EncodableValue& map, const char* key)
{
    const EncodableValue* value = map.find(key);
    return value ? value->get<std::int64_t>() : -1;
}

// Listed in the order the reply must have, which is not alphabetical.
const std::vector<std::string> kAllKeys{"freeStorageBytes", "totalStorageBytes", "availableMemoryBytes",
                                        "totalMemoryBytes", "processMemoryBytes"};

} // namespace

TEST(DeviceDiagnostics, SystemMetricsAnswerFiveFiguresWhateverTheArguments)
{
    FakeSystem system;
    DiagnosticsCaller caller(system);
    ASSERT_TRUE(caller.created());
    // Arguments of every kind, typed data lists and a large integer included, in the
    // engine's bytes.
    const Bytes calls[] = {
        StandardMethodCodec::encodeMethodCall({"getSystemMetrics", {}}),
        StandardMethodCodec::encodeMethodCall({"getSystemMetrics", EncodableList{std::int32_t(3), "x"}}),
        StandardMethodCodec::encodeMethodCall({"getSystemMetrics", EncodableMap{{"verbose", true}}}),
        vectors::fromHex<Bytes>(vectors::kGetSystemMetricsTypedDataCall),
    };
    // One window answers all four calls in turn, so this also shows that the handler stays in
    // place after a reply.
    for (const Bytes& call : calls) {
        const MethodReply reply = StandardMethodCodec::decodeEnvelope(caller.send(call));
        ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
        EXPECT_EQ(KeysOf(reply.result), kAllKeys);
        EXPECT_GT(Figure(reply.result, "totalStorageBytes"), 0);
        EXPECT_LE(Figure(reply.result, "freeStorageBytes"), Figure(reply.result, "totalStorageBytes"));
        EXPECT_GT(Figure(reply.result, "totalMemoryBytes"), 0);
        EXPECT_LE(Figure(reply.result, "availableMemoryBytes"), Figure(reply.result, "totalMemoryBytes"));
        EXPECT_GT(Figure(reply.result, "processMemoryBytes"), 0);
    }
    // The exact bytes the engine's codec gives for the call without arguments.
    EXPECT_FALSE(caller.send(vectors::fromHex<Bytes>(vectors::kGetSystemMetricsCall)).empty());
}

TEST(DeviceDiagnostics, OtherMethodsAndMalformedCallsGetTheirReplies)
{
    FakeSystem system;
    DiagnosticsCaller caller(system);
    ASSERT_TRUE(caller.created());
    // Names must match exactly: a different case, an added character or an empty name gets a
    // zero-length reply. That differs from an error, which is an envelope with bytes in it.
    for (const char* method : {"GetSystemMetrics", "getSystemMetrics2", "getsystemmetrics", ""})
        EXPECT_TRUE(caller.send(StandardMethodCodec::encodeMethodCall({method, {}})).empty()) << method;
    // Not a call at all: an error reply, never a crash or silence.
    const Bytes deep(200000, StandardMessageCodec::List);
    // An empty message counts as malformed and gets an error envelope, not the empty reply of an
    // unknown method. In the last message every byte is the list tag, so lists open inside lists;
    // a decoder recursing without a depth limit could use up its stack.
    for (const Bytes& bad : {vectors::fromHex<Bytes>("07 05 6162"), vectors::fromHex<Bytes>("03 01000000 00"),
                             Bytes{}, deep}) {
        const MethodReply reply = StandardMethodCodec::decodeEnvelope(caller.send(bad));
        EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
    }
}

TEST(DeviceDiagnostics, FailedQueriesLeaveOnlyTheirKeysOut)
{
    // The three flags choose which queries fail, and keys is what must remain, in reply order.
    // Disk and memory each supply two keys and process supplies one, so a failed disk query leaves
    // three of the five.
    struct Case {
        const char* name;
        bool disk, memory, process;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"disk", true, false, false, {"availableMemoryBytes", "totalMemoryBytes", "processMemoryBytes"}},
        {"memory", false, true, false, {"freeStorageBytes", "totalStorageBytes", "processMemoryBytes"}},
        {"process", false, false, true, {"freeStorageBytes", "totalStorageBytes", "availableMemoryBytes", "totalMemoryBytes"}},
        {"all", true, true, true, {}},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.diskFails = c.disk;
        system.memoryFails = c.memory;
        system.processFails = c.process;
        // ASSERT_EQ leaves only this lambda, and the lambda may never run, so answered() is
        // checked after the call. With every query failing the reply is still a success, holding
        // an empty map.
        MethodResult result([&](const Bytes& envelope) {
            const MethodReply reply = StandardMethodCodec::decodeEnvelope(envelope);
            ASSERT_EQ(reply.kind, MethodReply::Kind::Success) << c.name;
            EXPECT_EQ(KeysOf(reply.result), c.keys) << c.name;
        });
        HandleDeviceDiagnosticsCall({"getSystemMetrics", {}}, result, system);
        EXPECT_TRUE(result.answered()) << c.name;
    }
}

TEST(DeviceDiagnostics, StorageIsAskedForTheExecutablesFolder)
{
    // This path has 3 + 300 + 14 = 317 units. Cut to 259 and a terminator, it keeps "C:\" and 256
    // letters, so the last separator is the one at index 2 and the folder becomes "C:\".
    const std::wstring deep = L"C:\\" + std::wstring(300, L'p') + L"\\OrvikFree.exe";
    struct Case {
        const char* name;
        std::wstring path;
        std::wstring folder;
    };
    // The folder keeps its trailing separator, and either slash counts as one. A path without a
    // separator is passed on whole.
    const Case cases[] = {
        {"backslashes", L"C:\\Program Files\\Orvik\\OrvikFree.exe", L"C:\\Program Files\\Orvik\\"},
        {"forward slashes", L"C:/Orvik/OrvikFree.exe", L"C:/Orvik/"},
        {"no separator", L"OrvikFree.exe", L"OrvikFree.exe"},
        // The system cuts a longer path to the 260-unit buffer, terminator included:
        // what remains has no separator after the drive's.
        {"longer than the buffer", deep, L"C:\\"},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.modulePath = c.path;
        // The fake records the folder even when the query fails, and the folder is all this test
        // looks at.
        system.diskFails = true;
        CollectSystemMetrics(system);
        // Must stop the case on failure, since the next line reads element 0.
        ASSERT_EQ(system.diskQueries.size(), 1u) << c.name;
        EXPECT_EQ(system.diskQueries[0], c.folder) << c.name;
    }
}
