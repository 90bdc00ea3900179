// The process kernel: the first copy of the layer in a process publishes its
// table, every later copy finds it and forwards its handle calls to it.
//
// The table is found through an environment variable whose name carries the
// kernel's random bytes of this program image (AT_RANDOM): every copy in the
// image computes the same name, a program started from this one (or an exec in
// place) computes another, so an inherited value is never taken for a table.
// setenv without overwrite is atomic, so two copies starting at once agree.
// Copies publish at load time (the executable's copy before main, while the
// process has one thread) and only from a module that can no longer be
// unloaded, so a published table stays valid for the life of the image.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/PlatformInternal.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace KelPlatformInternal {

namespace {

constinit const KernelTable kLocalKernel = {
    kKernelMagic,
    kKernelVersion,
    sizeof(KernelTable),
    &LocalCreateEventW,
    &LocalSetEvent,
    &LocalResetEvent,
    &LocalCreateSemaphoreW,
    &LocalReleaseSemaphore,
    &LocalWaitForMultipleObjects,
    &LocalCloseHandle,
    &LocalGetLastError,
    &LocalSetLastError,
    &LocalWaitingThreadCount,
    &LocalCreateThread,
    &LocalResumeThread,
    &LocalSuspendThread,
    &LocalSetThreadPriority,
    &LocalGetThreadPriority,
    &LocalGetExitCodeThread,
    &LocalGetThreadId,
    &LocalGetCurrentThreadId,
    &LocalExitThread,
    &LocalGetSystemInfo,
    &LocalSetProcessorCountOverride,
    &LocalCreateFileW,
    &LocalWriteFile,
    &LocalReadFile,
};

constexpr char kNamePrefix[] = "KEL_PLATFORM_KERNEL_";

// Same in every copy of this program image, different in any other image.
bool KernelVariableName(char (&name)[64]) {
  const auto* random = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
  if (random == nullptr) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, random, sizeof bits);
  std::snprintf(name, sizeof name, "%s%016" PRIX64, kNamePrefix, bits);
  return true;
}

// Value: the table's address and its complement, so a damaged value is refused.
void FormatValue(const KernelTable* table, char (&value)[64]) {
  const auto address = reinterpret_cast<uintptr_t>(table);
  std::snprintf(value, sizeof value, "%" PRIxPTR ":%" PRIxPTR, address, ~address);
}

const KernelTable* ParseValue(const char* value) {
  char* end = nullptr;
  const uintptr_t address = std::strtoull(value, &end, 16);
  if (end == value || *end != ':') return nullptr;
  const char* check = end + 1;
  const uintptr_t complement = std::strtoull(check, &end, 16);
  if (end == check || *end != '\0' || complement != ~address || address == 0 ||
      address % alignof(KernelTable) != 0)
    return nullptr;
  return reinterpret_cast<const KernelTable*>(address);
}

struct MainProgramSearch {
  uintptr_t address;
  bool found;
};

bool InMainProgram(const void* address) {
  MainProgramSearch search{reinterpret_cast<uintptr_t>(address), false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<MainProgramSearch*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          if (s->address >= begin && s->address - begin < ph.p_memsz) s->found = true;
        }
        return 1;  // the first object listed is the main program
      },
      &search);
  return search.found;
}

// A copy in a shared object serves other copies only once it cannot be unloaded.
bool StaysLoaded() {
  if (InMainProgram(&kLocalKernel)) return true;
  Dl_info info;
  if (dladdr(&kLocalKernel, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return false;
  return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;  // never closed
}

bool Compatible(const KernelTable* table) {
  return table->m_magic == kKernelMagic && table->m_version == kKernelVersion &&
         table->m_size >= sizeof(KernelTable);
}

const KernelTable* Resolve() {
  char name[64];
  if (!KernelVariableName(name)) return &kLocalKernel;
  char value[64];
  const char* published = std::getenv(name);
  if (published == nullptr) {
    if (!StaysLoaded()) return &kLocalKernel;
    FormatValue(&kLocalKernel, value);
    if (setenv(name, value, 0) != 0) return &kLocalKernel;
    published = std::getenv(name);  // ours, or the one another copy set first
    if (published == nullptr) return &kLocalKernel;
  }
  const KernelTable* table = ParseValue(published);
  if (table == &kLocalKernel) return table;
  if (table == nullptr || !Compatible(table)) {
    OutputDebugStringA("KelPlatform: the process kernel of another copy of the layer does not match this one; "
                       "handles of this copy stay its own\n");
    return &kLocalKernel;
  }
  return table;
}

// Resolved while the module loads, before any other code of the copy runs.
[[maybe_unused]] const bool g_kernelResolvedAtLoad = (Kernel(), true);

}  // namespace

const KernelTable& LocalKernel() { return kLocalKernel; }

const KernelTable& Kernel() {
  static const KernelTable* const kernel = Resolve();
  return *kernel;
}

}  // namespace KelPlatformInternal
