/*
 * Gives tests real file systems that run out of room: a tmpfs filled by writing, and an ext4 image
 * whose space is taken by reserving blocks. The constructors report failure only through
 * mounted(), and the folder is then an ordinary one, so filling it or reading its sizes would act
 * on the disk that holds it. Check mounted() before the other calls. The destructors undo the
 * mount and leave the folder in place.
 */
#include "support/small_disk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvik::testing {

SmallDisk::SmallDisk(const QString& folder, int megabytes) : m_folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,mode=0700";
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Detaching works while a file on the disk is still open; the file system goes once it is no
    // longer in use.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void SmallDisk::fill()
{
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QStringLiteral("filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    // Large pieces take most of the room quickly, and each smaller size takes what the one before
    // could not. A short or failed write ends a size. Appending lets a second call fill room freed
    // since.
    for (qsizetype piece : {qsizetype(1 << 20), qsizetype(1 << 12), qsizetype(1)}) {
        const QByteArray bytes(piece, 'f');
        while (::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size())) {
        }
    }
    ::close(fd);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

namespace {

bool runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

NearlyFullDisk::NearlyFullDisk(const QString& folder, int gigabytes, int freeMegabytes) : m_folder(folder)
{
    QDir().mkpath(folder);
    // Beside the folder, not in it, where the mount would hide it.
    m_image = folder + QStringLiteral(".image");
    QFile image(m_image);
    // Setting the length writes no data, which keeps the image sparse. The cast comes before the
    // shift because 2 << 30 no longer fits an int.
    if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.resize(qint64(gigabytes) << 30))
        return;
    image.close();
    // No blocks kept for the system's own user: the room the tests see is all there is.
    if (!runQuietly(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
                                                   QStringLiteral("0"), QStringLiteral("-E"),
                                                   QStringLiteral("lazy_itable_init=1,lazy_journal_init=1"), m_image}))
        return;
    if (!runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, folder}))
        return;
    m_mounted = true;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Reserved, not written: the image stays sparse.
    const qint64 filler = freeBytes() - (qint64(freeMegabytes) << 20);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) {
        if (filler > 0)
            ::posix_fallocate(fd, 0, filler);
        ::close(fd);
    }
}

void NearlyFullDisk::leaveFree(qint64 bytes)
{
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QStringLiteral("filler")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    ::fstat(fd, &info);
    // With a filler of 800 MiB and 100 MiB free, asking for 300 gives 600 and cuts it; asking for
    // 40 gives 860 and extends it. Asking for more than the filler can give back empties it.
    const qint64 size = std::max<qint64>(0, qint64(info.st_size) + freeBytes() - bytes);
    if (size > info.st_size)
        ::posix_fallocate(fd, 0, size);
    else
        ::ftruncate(fd, size);
    ::close(fd);
}

NearlyFullDisk::~NearlyFullDisk()
{
    if (m_mounted)
        runQuietly(QStringLiteral("umount"), {m_folder});
    // Also runs when the constructor gave up early, so a half-made image goes too. It follows the
    // unmount because the mounted file system lives in the image.
    QFile::remove(m_image);
}

qint64 NearlyFullDisk::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

qint64 NearlyFullDisk::totalBytes() const
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

} // namespace orvik::testing
