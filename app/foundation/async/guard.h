#pragma once
// The one answer to "is this coroutine's world still the one it started in".
//
// An owner holds a Generation for each thing its coroutines depend on (its own life, the session,
// a load) and advances it whenever that thing changes (sign-out, identity change, a newer load). A
// coroutine takes a Guard before its first co_await and checks it after every one:
//
//   QCoro::Task<> Loader::load() {
//     const auto guard = m_load.guard();          // m_load.next() was called by whoever started this load
//     auto reply = co_await m_client.get(url);
//     if (!guard) co_return;                       // a newer load began, or the loader is gone: touch nothing
//     ...
//   }
//
// Guards combine: `m_session.guard() & m_load.guard()` holds while both do. A Generation's guards also
// die with it, so a guard of a member generation answers for the owner's life as well; QObject owners
// that have no generation take `async::Guard(this)`.
//
// Destruction: declare the generations as the owner's last data members, so that they die first and
// no guard reports a half-destroyed owner as current. A destructor body that wakes coroutines itself
// (aborting its requests) calls next() first.

#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <vector>

class QObject;

namespace veltro::async {

class Guard {
 public:
  // Holds nothing: never true. (A coroutine whose world cannot go away needs no guard.)
  Guard() = default;
  // Holds while the object lives.
  explicit Guard(const QObject *object);

  [[nodiscard]] bool holds() const;
  explicit operator bool() const { return holds(); }

  // Holds while both hold.
  [[nodiscard]] Guard operator&(const Guard &other) const;
  Guard &operator&=(const Guard &other);

 private:
  friend class Generation;
  struct Condition {
    std::weak_ptr<const quint64> counter;  // a generation's value, or none for an object condition
    quint64 value = 0;
    QPointer<const QObject> object;
    bool isObject = false;
  };
  std::vector<Condition> m_conditions;
};

class Generation {
 public:
  Generation();
  // Every guard of this generation stops holding.
  ~Generation();
  Generation(const Generation &) = delete;
  Generation &operator=(const Generation &) = delete;

  // A guard of the current value: it holds until next() or until this generation is destroyed.
  [[nodiscard]] Guard guard() const;
  // Advances and answers the new value; every guard taken so far stops holding.
  quint64 next();
  [[nodiscard]] quint64 current() const { return *m_value; }
  [[nodiscard]] bool isCurrent(quint64 value) const { return value == *m_value; }

 private:
  std::shared_ptr<quint64> m_value;
};

}  // namespace veltro::async
