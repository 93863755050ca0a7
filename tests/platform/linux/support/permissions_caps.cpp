// Root's permission override on Linux: the capabilities DAC_OVERRIDE,
// DAC_READ_SEARCH and FOWNER of the calling thread.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/permissions.h"

namespace tandel::test {

namespace {

constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() {
  __user_cap_data_struct data[2] = {};
  if (!capabilities(data)) throw std::runtime_error("capget failed");
  saved_ = data[0].effective;
  if ((data[0].effective & kOverrides) == 0) return;
  data[0].effective &= ~kOverrides;
  if (!setCapabilities(data)) throw std::runtime_error("capset failed");
  changed_ = true;
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!changed_) return;
  __user_cap_data_struct data[2] = {};
  if (!capabilities(data)) return;
  data[0].effective = saved_;
  (void)setCapabilities(data);
}

}  // namespace tandel::test
