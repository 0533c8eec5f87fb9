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

// A large device with little room left: an ext4 file system of `gigabytes` in a
// sparse image, loop-mounted on `folder` and filled, without writing the bytes, to
// `freeMegabytes` free. For rules that depend on the device's size as well as its
// room. Needs the same privilege as SmallDisk, and mkfs.ext4; `mounted()` is false
// without either.
class NearlyFullDisk {
public:
    NearlyFullDisk(const QString& folder, int gigabytes, int freeMegabytes);
    ~NearlyFullDisk();
    NearlyFullDisk(const NearlyFullDisk&) = delete;
    NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;

    bool mounted() const { return m_mounted; }
    qint64 freeBytes() const;
    qint64 totalBytes() const;
    // Grows or shrinks the filler, without writing its bytes, until `bytes` are free
    // (to the file system's block).
    void leaveFree(qint64 bytes);

private:
    QString m_folder;
    QString m_image;
    bool m_mounted = false;
};

} // namespace orvik::testing
