#include <platform/foundation/autorelease_pool.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <platform/foundation/dispatch.h>
#include <platform/foundation/runloop.h>

namespace platform {
namespace {

// An object whose life the test watches through a weak pointer.
std::weak_ptr<const void> HandOver() {
  auto object = std::make_shared<const int>(7);
  AutoreleasePool::addObject(object);
  return object;
}

TEST(AutoreleasePool, AScopeKeepsWhatItWasHandedUntilItEndsAndNestsInsideAnother) {
  std::weak_ptr<const void> outer;
  std::weak_ptr<const void> inner;
  {
    AutoreleasePool outerPool;
    outer = HandOver();
    {
      AutoreleasePool innerPool;
      inner = HandOver();
      EXPECT_EQ(AutoreleasePool::currentPoolCount(), 1u);
    }
    EXPECT_TRUE(inner.expired());
    EXPECT_FALSE(outer.expired());
  }
  EXPECT_TRUE(outer.expired());
  AutoreleasePool::addObject(nullptr);  // ignored
}

TEST(AutoreleasePool, ATextOutlivesItsSourceUntilThePoolIsDrained) {
  AutoreleasePool pool;
  const char* copy = nullptr;
  {
    auto source = std::make_unique<std::string>("Grüße, \0hidden", 15);
    copy = AutoreleasePool::autoreleasedUTF8String(*source);
  }
  // The copy is NUL-terminated at the text's end; a NUL inside ends it as C
  // sees it, as on the device.
  EXPECT_STREQ(copy, "Grüße, ");
  EXPECT_EQ(copy[std::strlen(copy) + 1], 'h');
}

// Releasing an object may hand further objects to the same pool; the drain
// goes on until the pool stays empty.
TEST(AutoreleasePool, ADrainTakesWhatReleasedObjectsHandOverMeanwhile) {
  auto late = std::make_shared<std::weak_ptr<const void>>();
  {
    AutoreleasePool pool;
    auto handsOverWhenReleased = std::shared_ptr<const int>(new int(1), [late](const int* value) {
      *late = HandOver();
      delete value;
    });
    AutoreleasePool::addObject(std::move(handsOverWhenReleased));
  }
  EXPECT_TRUE(late->expired());
}

TEST(AutoreleasePool, EveryTurnOfTheRunLoopAndEveryQueuedTaskDrainsItsOwnPool) {
  std::weak_ptr<const void> first;
  bool aliveDuringItsTurn = false;
  bool goneInTheNextTurn = false;
  RunLoop::main().post([&] {
    first = HandOver();
    aliveDuringItsTurn = !first.expired();
  });
  RunLoop::main().post([&] { goneInTheNextTurn = first.expired(); });
  RunLoop::main().runOnce();
  EXPECT_TRUE(aliveDuringItsTurn);
  EXPECT_TRUE(goneInTheNextTurn);

  DispatchQueue queue("autorelease-test");
  std::weak_ptr<const void> queued;
  queue.async([&] { queued = HandOver(); });
  queue.waitUntilIdle();
  EXPECT_TRUE(queued.expired());
}

TEST(AutoreleasePool, WhatAThreadHandsOverOutsideAnyPoolGoesWithTheThread) {
  std::weak_ptr<const void> object;
  bool aliveInTheThread = false;
  std::thread([&] {
    object = HandOver();
    aliveInTheThread = !object.expired();
  }).join();
  EXPECT_TRUE(aliveInTheThread);
  EXPECT_TRUE(object.expired());
}

}  // namespace
}  // namespace platform
