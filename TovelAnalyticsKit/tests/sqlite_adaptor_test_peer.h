// Watching the statements of a store in tests: the observer gets the text of
// each statement as it starts running, on the db queue (null: none). Built
// into the tests only; the library keeps the slot, not this way to fill it.
#pragma once

#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

#include <utility>

struct TovelAPISQLiteAdaptorTestPeer {
  static void setStatementObserver(TovelAPISQLiteAdaptor& store, TovelAPISQLiteAdaptor::StatementObserver observer) {
    store.queue_->sync([&] {
      store.statementObserver_ = std::move(observer);
      store.installStatementObserver();
    });
  }
};
