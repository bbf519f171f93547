// The directory that stands in for the operating system on Linux (the
// prefix), and the paths inside it. Only the POSIX build has a prefix; the
// Windows build uses the real registry, COM ports and drive C:.
//
//   $ZK2_PREFIX (unset or empty: $HOME/.zervalisk2)
//     system.reg        the registry (HKEY_LOCAL_MACHINE and others)
//     dosdevices/comN   symbolic links to the tty of COM1, COM2, ...
//     drive_c/          drive C:
#pragma once

#include <string>

// The prefix directory, without a trailing slash.
std::string prefixDirectory();

// The registry file of the prefix.
std::string prefixRegistryFile();

// The device that stands for a Windows port name. Only names of the form
// COM<digits> (letters in any case) are mapped, to dosdevices/com<digits>;
// any other name gives an empty text, so that opening it fails.
std::string prefixDevicePath(const std::string& portName);

// The file that stands for an absolute path on drive C: ("C:\TSPITrace.dat"
// gives drive_c/TSPITrace.dat). Any other drive, a relative path or a path
// that climbs out of the drive with ".." gives an empty text.
std::string prefixDrivePath(const std::string& windowsPath);

// Creates a directory of the prefix (the prefix itself, drive_c, ...) with
// every missing parent. True when it exists afterwards.
bool makePrefixDirectories(const std::string& directory);

// Writes all of bytes to the open file descriptor fd, going on after
// interrupted and partial writes. False when a write fails.
bool writeAllBytes(int fd, const std::string& bytes);
