// One launch of an app that queues reports, for the tests that span launches.
//
//   request-queue-launch save TAG N   queues N requests (paths /TAG/0 ...) and
//                                     returns from main at once
//   request-queue-launch restore      waits for the restore and prints one
//                                     line per restored request:
//                                     "<path> <row id> <state>"
//
// The app folder comes from PLATFORM_APP_CONTAINER, as for any app.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <platform/foundation/runloop.h>

#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  auto store = TovelAPISQLiteAdaptor::create();
  auto queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(store);

  if (command == "save" && argc == 4) {
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      auto request = TovelAPIRequest::request();
      request->setBaseURL("https://analytics.example.com");
      request->setPath("/" + tag + "/" + std::to_string(i));
      request->setParameters(platform::Dictionary{{"n", tag}, {"i", i}});
      queue->enqueueRequest(request);
    }
    // No waiting: a normal exit must still write every queued row.
    return 0;
  }
  if (command == "restore") {
    if (!platform::RunLoop::main().runUntil([&] { return queue->didCheckedPersistedRequests(); }, 30.0)) {
      std::fprintf(stderr, "the restore did not finish\n");
      return 1;
    }
    for (const auto& request : queue->array()) {
      std::printf("%s %lld %lld\n", request->path().value_or("(null)").c_str(),
                  static_cast<long long>(request->objectId().value_or(-1)),
                  static_cast<long long>(request->state()));
    }
    return 0;
  }
  std::fprintf(stderr, "usage: request-queue-launch save TAG N | restore\n");
  return 2;
}
