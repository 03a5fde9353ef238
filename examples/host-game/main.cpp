// The example host game: how a game uses the analytics kit.
//
// For now it configures the kit and shows the installation's and the
// device's identity: run it twice against one app folder and the sender id
// and the device id stay the same, while "is new installation" answers YES
// only the first time.
#include <TovelAnalyticsKit/TovelAnalyticsKit.h>

#include <cstdio>
#include <cstdlib>

int main() {
  // The facade already exists: the library made it when it was loaded.
  const char* key = std::getenv("HOST_GAME_API_KEY");
  TovelAPI::setAPIKey(key && *key ? key : "demo-api-key", 1);

  std::printf("sender id:          %s\n", TovelAPI::senderId().value_or("(none)").c_str());
  std::printf("new installation:   %s\n", TovelAPI::isNewInstallation() ? "YES" : "NO");
  std::printf("user id:            %lld\n",
              static_cast<long long>(TovelAPI::sharedInstance()->appStateStore()->userId()));
  std::printf("library version:    %s\n", TovelAPI::libraryVersion().c_str());

  // The device's identifier, shared by the maker's apps through the keychain.
  DeviceInformationHelper device;
  std::printf("device id:          %s\n", device.getUniqueDeviceIdentifier().value_or("(none)").c_str());
  return 0;
}
