// A value over time kept reduced as it comes, as the report's series are (kar_plotting.py's
// Series): at most `columns` time buckets of equal width, each with its first, last, least and
// greatest point, the width doubled whenever they would be more, a bucket opened after a gap
// never merged across it. Memory stays bounded over days while every extreme and gap still
// shows. The one place live reduces a series: when the report's gatherer comes to kar-bench,
// this is to be its reduction.
#pragma once

#include <cstddef>
#include <vector>

namespace bench {

class TrendSeries {
 public:
  struct Point {
    double t = 0, v = 0;  // seconds since the run's start, the value
  };
  struct Bucket {
    long long index = 0;  // (t - origin) / width
    bool gap_before = false;
    Point first, last, least, greatest;
  };

  explicit TrendSeries(std::size_t columns = 120) : columns_(columns) {}
  // Adds a point; a pause longer than gap_s since the point before opens a gap.
  void add(double t, double v, double gap_s);
  const std::vector<Bucket>& buckets() const { return buckets_; }
  // The buckets' points in time order, each once; a gap is a point of value NaN at its start.
  std::vector<Point> points() const;

 private:
  void coarsen();

  std::size_t columns_;
  double width_ = 1;
  bool started_ = false;
  double origin_ = 0, last_t_ = 0;
  std::vector<Bucket> buckets_;
};

}  // namespace bench
