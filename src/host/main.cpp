// TandelCloudExtension: the native-messaging host the browser starts.
#include "host/run_host.h"

int main() {
  tandel::runHost(nullptr);
}
