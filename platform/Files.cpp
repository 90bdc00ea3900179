// Files, folders and shell paths over POSIX calls.
#include "platform/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "platform/PlatformInternal.h"
#include "platform/Sync.h"
#include "platform/Text.h"

using namespace KelPlatformInternal;

namespace {

// Owns the descriptor and closes it with the last shared_ptr. A read or write in progress holds
// its own reference, so closing the handle meanwhile does not pull the descriptor away.
struct FileObject final : KernelObject {
  int fd;
  bool canRead;
  bool canWrite;
  FileObject(int f, bool r, bool w) : fd(f), canRead(r), canWrite(w) {}
  ~FileObject() override { close(fd); }
};

bool IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  // Any stat failure counts as missing, including a link whose target is gone.
  return stat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare name gives ".", the current folder.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD ErrorFromErrno(int e, const std::string& path) {
  switch (e) {
    case ENOENT:
      // POSIX reports a missing file and a missing folder alike; the parent tells them apart. For
      // "/a/b.txt" the result is ERROR_FILE_NOT_FOUND if "/a" is a folder and ERROR_PATH_NOT_FOUND
      // if not.
      return IsDirectory(Parent(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      // Everything unlisted ends here, such as EACCES, EPERM, EISDIR and EXDEV.
      return ERROR_ACCESS_DENIED;
  }
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  // The cast gives null for a handle to another kind of kernel object, which callers report as
  // ERROR_INVALID_HANDLE.
  return std::dynamic_pointer_cast<FileObject>(LookupHandle(handle));
}

}  // namespace

std::string KelNativePath(LPCWSTR path) {
  if (path == nullptr) return std::string();
  return KelNativePath(std::u16string(path, wcslen16(path)));
}

std::string KelNativePath(const std::u16string& path) {
  std::string native = WideToUtf8(path);
  // Replacing single bytes is correct in UTF-8, where the backslash byte does not occur inside a
  // longer sequence. Drive letters are not mapped: "C:\a" becomes the relative path "C:/a".
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

namespace KelPlatformInternal {

// Share mode, security, flags and template are accepted and ignored, so a second open of the same
// file is not refused for sharing.
HANDLE LocalCreateFileW(LPCWSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  try {
    const std::string native = KelNativePath(path);
    // Only the two generic bits count. With neither of them the file is opened read-only, yet
    // canRead stays false and ReadFile refuses the handle.
    const bool r = (access & GENERIC_READ) != 0;
    const bool w = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (w ? (r ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
      // O_EXCL makes the existence test and the creation one atomic step; KelCreateTempFileBeside
      // relies on it.
      case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
      case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
      case OPEN_EXISTING: break;
      case OPEN_ALWAYS: flags |= O_CREAT; break;
      case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // POSIX leaves O_TRUNC on a read-only descriptor undefined, so CREATE_ALWAYS and
    // TRUNCATE_EXISTING need GENERIC_WRITE.
    if ((flags & O_TRUNC) && !w) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Has to be asked before open, which may create the file and so make the answer yes every
    // time.
    const bool existed = Exists(native);
    const int fd = open(native.c_str(), flags, 0666);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(errno, native));
      return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A read-only open succeeds on a folder, so folders are turned away here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<FileObject> file;
    try {
      file = std::make_shared<FileObject>(fd, r, w);
    } catch (...) {
      // No FileObject owns the descriptor yet if its allocation fails. Once it exists, its
      // destructor does the closing.
      close(fd);
      throw;
    }
    HANDLE h = InsertHandle(std::move(file));
    // The last error is set on success too: callers of CREATE_ALWAYS and OPEN_ALWAYS learn from
    // ERROR_ALREADY_EXISTS that the file was there before.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL LocalWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void*) {
  // Cleared first, so each early failure below reports 0 bytes.
  if (written) *written = 0;
  auto f = LookupFile(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (data == nullptr && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* p = static_cast<const char*>(data);
  DWORD done = 0;
  // write may take less than it is given, so the loop goes on with the rest: of 100 bytes, 60 may
  // go out first and 40 next. A size of 0 succeeds without a call.
  while (done < size) {
    const ssize_t n = write(f->fd, p + done, size - done);
    if (n < 0) {
      // A signal arrived before anything was written; the same piece is tried again.
      if (errno == EINTR) continue;
      // The bytes written before the error are still reported, although the call fails.
      if (written) *written = done;
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

BOOL LocalReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void*) {
  if (read) *read = 0;
  auto f = LookupFile(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (data == nullptr && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char* p = static_cast<char*>(data);
  DWORD done = 0;
  // Fills the whole buffer unless the file ends. Asking for 64 bytes of a 10-byte file reads 10,
  // then 0, and returns TRUE with a count of 10; at the end of the file the count is 0.
  while (done < size) {
    const ssize_t n = ::read(f->fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

}  // namespace KelPlatformInternal

// File handles live in the process kernel's table, like every other handle.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  // Calls through the kernel's function table, so the function installed there serves the request.
  // ReadFile and WriteFile do the same.
  return Kernel().m_fnCreateFileW(path, access, share, security, disposition, flags, templateFile);
}
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped) {
  return Kernel().m_fnWriteFile(file, data, size, written, overlapped);
}
BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped) {
  return Kernel().m_fnReadFile(file, data, size, read, overlapped);
}

BOOL DeleteFileW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = KelNativePath(path);
  // Links are followed here, so a link to a folder is refused as well.
  if (IsDirectory(native)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(native.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, native));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string native = KelNativePath(path);
  if (mkdir(native.c_str(), 0777) != 0) {
    // errno is saved before any further call can change it.
    const int e = errno;
    // mkdir gives ENOENT when a parent is missing, so this is the path error whatever
    // ErrorFromErrno would find. An existing name becomes ERROR_ALREADY_EXISTS, not the
    // ERROR_FILE_EXISTS of the shared mapping.
    SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e, native));
    return FALSE;
  }
  return TRUE;
}

// Creates every missing level of the path. The error code is the return value; the function does
// not set the last error itself.
int SHCreateDirectoryExW(void*, LPCWSTR path, void*) {
  if (path == nullptr || path[0] == 0) return ERROR_BAD_PATHNAME;
  try {
    std::string native = KelNativePath(path);
    if (native[0] != '/') return ERROR_BAD_PATHNAME;  // a full path, as the shell requires
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    struct stat st;
    // An existing target is reported as an error even when it is a folder, so callers that just
    // need it to exist must accept ERROR_ALREADY_EXISTS.
    if (stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    // Stops at each slash and at the end: "/a/b" gives the prefixes "/a" at pos 2 and "/a/b" at
    // pos 4. Starting at 1 skips the root, and the end position has to be included or the last
    // level would be missing.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
      if (pos != native.size() && native[pos] != '/') continue;
      const std::string prefix = native.substr(0, pos);
      // Creating first and looking at the error afterwards tolerates another process making the
      // same folder at the same moment.
      if (mkdir(prefix.c_str(), 0777) == 0) continue;
      const int e = errno;
      if (e == EEXIST) {
        if (IsDirectory(prefix)) continue;
        return ERROR_FILE_EXISTS;
      }
      return static_cast<int>(ErrorFromErrno(e, prefix));
    }
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

BOOL PathFileExistsW(LPCWSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  return Exists(KelNativePath(path)) ? TRUE : FALSE;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  return IsDirectory(KelNativePath(path)) ? TRUE : FALSE;
}

// Cuts the path in place at its last separator: "C:\dir\file" becomes "C:\dir", and "C:\dir\" does
// too. FALSE means the text was left unchanged.
BOOL PathRemoveFileSpecW(LPWSTR path) {
  if (path == nullptr) return FALSE;
  const size_t n = wcslen16(path);
  // The value n stands for no separator found.
  size_t last = n;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == u'\\' || path[i] == u'/') last = i;
  if (last == n) return FALSE;
  size_t cut = last;
  if (last == 0) cut = 1;  // "\file" keeps its root
  else if (last == 2 && path[1] == u':') cut = 3;  // "C:\file" keeps "C:\"
  // For "C:\" the cut is 3 and so is the length; nothing can be removed.
  if (cut >= n) return FALSE;  // only a root is left
  path[cut] = 0;
  return TRUE;
}

// ---- modules from folders that a user setting names ---------------------------------

namespace {

// A file or folder another account could change: owned by someone other than
// this user and the system account, or writable by group or others.
const char* UntrustedBecause(const struct stat& st) {
  // The returned words complete a sentence that ModuleDistrust starts with the path.
  if (st.st_uid != geteuid() && st.st_uid != 0) return "is owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by group or others";
  return nullptr;
}

std::string ResolvedPath(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence the free below. It fails
  // for a path that does not exist, which gives an empty string.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string out(resolved);
  free(resolved);
  return out;
}

// Empty when the folder and module may be trusted, else the reason. *checked
// receives the module file that was checked, links resolved.
std::string ModuleDistrust(LPCWSTR folder, LPCWSTR modulePath, std::string* checked) {
  if (folder == nullptr || modulePath == nullptr) return "no path given";
  const std::string named = KelNativePath(folder);
  // A relative folder would depend on the current directory at the time of the call.
  if (named.empty() || named[0] != '/') return "the folder " + named + " is not a full path";

  // Links are resolved before any check, so owner and mode are those of the file finally reached,
  // not of a link to it.
  const std::string file = ResolvedPath(ModuleFilePath(KelNativePath(modulePath)));
  if (file.empty()) return "the module file " + ModuleFilePath(KelNativePath(modulePath)) + " cannot be resolved";
  *checked = file;
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return file + " is not a regular file";
  if (const char* why = UntrustedBecause(st)) return file + " " + why;

  // The two differ when a link leads out of the named folder. If "/m/x.so" links to "/lib/x.so",
  // both "/lib" and "/m" are checked.
  std::string folders[2] = {Parent(file), ResolvedPath(named)};
  if (folders[1].empty()) return "the folder " + named + " cannot be resolved";
  for (const std::string& f : folders) {
    if (stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return f + " is not a folder";
    if (const char* why = UntrustedBecause(st)) return f + " " + why;
  }
  return std::string();
}

}  // namespace

BOOL KelIsTrustedModuleFile(LPCWSTR folder, LPCWSTR modulePath, std::string* reason, std::u16string* checkedPath) {
  std::string why;
  try {
    std::string checked;
    why = ModuleDistrust(folder, modulePath, &checked);
    if (why.empty() && checkedPath != nullptr) {
      // A module path whose file name has no extension, ends in ".dll" or in
      // "." is loaded from another file name; its trailing "." is dropped.
      if (ModuleFilePath(checked) != checked) checked += '.';
      *checkedPath = Utf8ToWide(checked);
    }
  } catch (const std::bad_alloc&) {
    // Being out of memory counts as a refusal, because a non-empty reason leads to FALSE below.
    why = "out of memory";
  }
  if (why.empty()) return TRUE;
  if (reason != nullptr) *reason = std::move(why);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// ---- replacing a file in place ------------------------------------------------------

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) {
  // Any flag besides MOVEFILE_REPLACE_EXISTING is rejected, not ignored.
  if (existing == nullptr || newName == nullptr || existing[0] == 0 || newName[0] == 0 ||
      (flags & ~MOVEFILE_REPLACE_EXISTING) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    const std::string from = KelNativePath(existing);
    const std::string to = KelNativePath(newName);
    struct stat st;
    // lstat looks at the name itself, so a link to a folder can be moved while a real folder is
    // refused.
    if (lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // RENAME_NOREPLACE leaves the existence test to the kernel, in one step with the rename.
    // Testing first would leave a gap in which a file could appear and be overwritten.
    const unsigned how = (flags & MOVEFILE_REPLACE_EXISTING) ? 0u : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) != 0) {
      const int e = errno;
      // For ENOENT the target's parent decides: if that folder exists, the source is what is
      // missing, giving ERROR_FILE_NOT_FOUND. A move to another file system is not turned into a
      // copy; it fails as access denied.
      SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : e == EISDIR ? ERROR_ACCESS_DENIED : ErrorFromErrno(e, to));
      return FALSE;
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// The caller gets an open, write-only handle and the name, and has to close and remove or rename
// the file. Sharing the target's folder normally keeps both on one file system, as the rename in
// MoveFileExW requires.
HANDLE KelCreateTempFileBeside(LPCWSTR path, std::u16string* tempPath) {
  if (path == nullptr || tempPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    const std::u16string target(path, wcslen16(path));
    const size_t cut = target.find_last_of(u"\\/");
    // Keeps the trailing separator, so "C:\a\b.txt" gives "C:\a\". A bare name gives an empty
    // folder, meaning the current one.
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : target.substr(0, cut + 1);
    static std::atomic<uint64_t> s_counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
      uint64_t bits = 0;
      // If the system gives no random bytes, the counter still makes names differ between calls
      // within the same second.
      if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = (static_cast<uint64_t>(getpid()) << 32) ^ s_counter.fetch_add(1) ^ static_cast<uint64_t>(time(nullptr));
      // Sixteen hex digits for 64 bits, plus the terminating null.
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
      std::u16string candidate = folder + u"~" + Utf8ToWide(hex) + u".tmp";
      // CREATE_NEW fails on a name that is taken, so an existing file is not opened or truncated.
      HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        *tempPath = std::move(candidate);
        return file;
      }
      // A name collision is worth another attempt; any other error would repeat, so it goes back
      // with its last error intact.
      if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;  // ERROR_FILE_EXISTS
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}
