#pragma once
// Life tokens for owners that are not QObjects (use QPointer for QObjects).
//
// The owner holds a LifeGuard member; a coroutine of the owner copies a token before its first
// co_await and checks token.alive() after every co_await, returning at once when the owner is
// gone. The token is a value: it stays valid (and reports death) after the guard is destroyed.
//
//   QCoro::Task<> Loader::load() {
//     const auto life = m_life.token();
//     auto reply = co_await m_client.get(url);
//     if (!life.alive()) co_return;   // `this` is dangling: touch nothing
//     ...
//   }
//
// Declare the guard as the owner's last data member, so that it dies first and no token reports
// a half-destroyed owner as alive; a destructor body that wakes coroutines itself (aborting its
// requests) calls invalidate() first.

#include <memory>

namespace veltro::async {

class LifeToken {
 public:
  // A token of no owner: never alive.
  LifeToken() = default;

  [[nodiscard]] bool alive() const { return !m_life.expired(); }
  explicit operator bool() const { return alive(); }

 private:
  friend class LifeGuard;
  explicit LifeToken(std::weak_ptr<const char> life) : m_life(std::move(life)) {}

  std::weak_ptr<const char> m_life;
};

class LifeGuard {
 public:
  LifeGuard();
  ~LifeGuard();
  LifeGuard(const LifeGuard &) = delete;
  LifeGuard &operator=(const LifeGuard &) = delete;

  [[nodiscard]] LifeToken token() const;
  // Kills every token handed out so far, while the owner lives on (e.g. on reset); tokens taken
  // afterwards are alive.
  void invalidate();

 private:
  std::shared_ptr<const char> m_life;
};

}  // namespace veltro::async
