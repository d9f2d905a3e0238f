/*
 * Chooses between the TV and the touch layout and remembers the answer in an atomic cache, with
 * its explanation beside it under a mutex. A query that finds the cache empty loads the
 * preferences: a forced value wins, otherwise the device is probed. Invalidation just empties the
 * cache, so a changed preference counts from the next query on.
 */
#include "brennix/app/startup/TvModeDetector.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "brennix/android/Build.h"
#include "brennix/android/Context.h"
#include "brennix/app/startup/AppLog.h"
#include "brennix/app/startup/LocalPreferences.h"
#include "brennix/app/startup/MainActivity.h"

namespace brennix::app::startup {
namespace {

// -1: nothing computed since start or the last invalidation; else 0/1.
std::atomic<int> g_cache{-1};
std::mutex g_reasonMutex;
QString g_reason;

std::pair<bool, QString> DetectAutomatically() {
  try {
    const android::Context* context = MainActivity::Current();
    // Before an activity exists the application context can still answer.
    if (!context) context = android::ApplicationContext();
    if (!context) return {false, QStringLiteral("the device is not reachable")};
    if (context->HasSystemFeature(android::FeatureLeanback)) return {true, QStringLiteral("this is a TV set")};
    // An unknown mode becomes 0, and the mask drops the flag bits that would spoil the comparison.
    const int type = context->UiMode().value_or(0) & android::UiModeType::Mask;
    if (type == android::UiModeType::Television) return {true, QStringLiteral("the system runs as a TV set")};
    return {false, QStringLiteral("this device does not report being a TV")};
  } catch (...) {
    return {false, QStringLiteral("the device did not say")};
  }
}

bool Compute() {
  const QString mode = LocalPreferences::Load().TvModeNormalized();
  bool isTv;
  QString reason;
  if (mode == LocalPreferences::ForcedTvValue) {
    isTv = true;
    reason = QStringLiteral("TV layout, your choice");
  } else if (mode == LocalPreferences::ForcedTouchValue) {
    isTv = false;
    reason = QStringLiteral("touch layout chosen");
  } else {
    auto [detected, detail] = DetectAutomatically();
    isTv = detected;
    reason = QStringLiteral("Auto \u2014 ") + detail;
  }
  {
    // Stored before g_cache, so a thread that sees 0 or 1 there finds a reason already written.
    std::lock_guard lock(g_reasonMutex);
    g_reason = reason;
  }
  g_cache.store(isTv ? 1 : 0);
  AppLog::Info("layout mode: ", isTv ? "TV on" : "TV none", " - ", reason);
  return isTv;
}

}  // namespace

bool TvModeDetector::IsTvMode() {
  const int cached = g_cache.load();
  if (cached >= 0) return cached == 1;
  return Compute();
}

QString TvModeDetector::GetReasonText() {
  // Called for its side effect: it fills g_reason if nothing is cached.
  IsTvMode();
  std::lock_guard lock(g_reasonMutex);
  return g_reason;
}

void TvModeDetector::Invalidate() { g_cache.store(-1); }

}  // namespace brennix::app::startup
