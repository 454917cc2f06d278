#pragma once
#include <cstddef>
#include <vector>

#include "host/view_counter.h"
#include "server/site/counter_batch.h"

namespace zefra::server {

// The views one page counts: each goes to the site's CounterBatch, and is
// remembered, so that a kept page counts again, on every later request it
// answers, the views its kept tags counted when it was rendered. A page of
// static generation has no batch: its views are remembered, never counted.
// Thread safety: belongs to one page, used by one thread at a time.
class PageViews : public host::ViewCounter {
 public:
  // `batch` null: nothing is counted.
  explicit PageViews(CounterBatch* batch) : batch_(batch) {}

  void Count(const View& view) override {
    if (batch_) batch_->Add(view);
    counted_.push_back(view);
  }
  // The views counted so far, in order.
  const std::vector<View>& counted() const { return counted_; }

 private:
  CounterBatch* batch_;
  std::vector<View> counted_;
};

}  // namespace zefra::server
