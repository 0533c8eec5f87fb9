#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik::testing {

// A small file system of its own (a tmpfs of `megabytes`) mounted on `folder` for the
// life of the object, so a test can run a write out of room for real. Mounting
// needs the privilege CI has; without it `mounted()` is false and the test skips.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int megabytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Fills what is left with one file, to the last byte the file system takes.
    void fill();
    qint64 freeBytes() const;

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace orvik::testing
