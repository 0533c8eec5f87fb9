#include "core/base/private_files.h"
#include "support/file_modes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvik;
using namespace orvik::testing;

namespace {

// The usual desktop umask, which would leave new files readable by everyone.
class UsualUmask {
public:
    UsualUmask() : m_previous(::umask(022)) {}
    ~UsualUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

TEST(PrivateFiles, NewFoldersAndFilesAreTheOwnersOnly)
{
    UsualUmask umask;
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkdir(temp.filePath("shared")));
    ::chmod(QFile::encodeName(temp.filePath("shared")).constData(), 0755);

    const QString deep = temp.filePath("shared/support/databases");
    ASSERT_TRUE(makePrivateFolder(deep));
    EXPECT_EQ(fileMode(temp.filePath("shared")), 0755) << "a folder that was there keeps its mode";
    EXPECT_EQ(fileMode(temp.filePath("shared/support")), 0700);
    EXPECT_EQ(fileMode(deep), 0700);
    EXPECT_TRUE(makePrivateFolder(deep)) << "an existing folder is fine";

    QFile written(QDir(deep).filePath("copy.part"));
    ASSERT_TRUE(openPrivateFile(written, QIODevice::WriteOnly | QIODevice::Truncate));
    written.write("x");
    written.close();
    EXPECT_EQ(fileMode(written.fileName()), 0600);

    const QString empty = QDir(deep).filePath("orvik-free.db");
    ASSERT_TRUE(createPrivateFile(empty));
    EXPECT_EQ(fileMode(empty), 0600);
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    ASSERT_TRUE(createPrivateFile(written.fileName()));
    EXPECT_EQ(QFileInfo(written.fileName()).size(), 1) << "an existing file is left as it is";

    QFile blocker(temp.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(makePrivateFolder(temp.filePath("file/below")));
}
