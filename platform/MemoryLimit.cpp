#include "platform/MemoryLimit.h"

#include <sys/resource.h>

namespace {

constexpr bool BuiltWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

bool LimitDataMemory(size_t bytes) {
  if (BuiltWithAddressSanitizer()) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return false;
  // Never above a hard limit that is already lower: the caller asked for at most bytes.
  const rlim_t wanted = static_cast<rlim_t>(bytes);
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
  return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

bool DataMemoryIsLimited() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}
