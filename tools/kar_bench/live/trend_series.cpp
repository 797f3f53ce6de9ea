#include "tools/kar_bench/live/trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bench {

namespace {

void widen(TrendSeries::Bucket& into, const TrendSeries::Bucket& from) {
  into.last = from.last;
  if (from.least.v < into.least.v) into.least = from.least;
  if (from.greatest.v > into.greatest.v) into.greatest = from.greatest;
}

}  // namespace

void TrendSeries::add(double t, double v, double gap_s) {
  bool gap = false;
  if (!started_) {
    started_ = true;
    origin_ = t;
  } else {
    gap = t - last_t_ > gap_s;
  }
  last_t_ = t;
  const Point point{t, v};
  const long long index = static_cast<long long>(std::floor((t - origin_) / width_));
  if (!buckets_.empty() && !gap && buckets_.back().index >= index) {
    widen(buckets_.back(), Bucket{index, false, point, point, point, point});
    return;
  }
  buckets_.push_back(Bucket{index, gap, point, point, point, point});
  if (buckets_.size() > columns_) coarsen();
}

void TrendSeries::coarsen() {
  while (buckets_.size() > columns_ && width_ < 4.6e18) {
    width_ *= 2;
    std::vector<Bucket> merged;
    for (Bucket bucket : buckets_) {
      bucket.index /= 2;
      if (!merged.empty() && !bucket.gap_before && merged.back().index == bucket.index)
        widen(merged.back(), bucket);
      else
        merged.push_back(bucket);
    }
    const bool nothing_merged = merged.size() == buckets_.size();  // gaps everywhere
    buckets_ = std::move(merged);
    if (nothing_merged) return;
  }
}

std::vector<TrendSeries::Point> TrendSeries::points() const {
  std::vector<Point> out;
  for (const Bucket& bucket : buckets_) {
    if (bucket.gap_before && !out.empty())
      out.push_back({out.back().t, std::numeric_limits<double>::quiet_NaN()});
    Point four[] = {bucket.first, bucket.last, bucket.least, bucket.greatest};
    std::sort(std::begin(four), std::end(four),
              [](const Point& a, const Point& b) { return a.t < b.t || (a.t == b.t && a.v < b.v); });
    for (std::size_t i = 0; i < 4; ++i)
      if (i == 0 || four[i].t != four[i - 1].t || four[i].v != four[i - 1].v)
        out.push_back(four[i]);
  }
  return out;
}

}  // namespace bench
