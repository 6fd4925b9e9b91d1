#pragma once
// A minimal observer pattern with integer notification codes. The subject
// does not own its observers; an observer removes itself when it goes away.
#include <vector>

namespace ostrel {

class ISubject;

class IObserver {
 public:
  virtual ~IObserver() = default;
  virtual void Receive(ISubject* subject, int code) = 0;
};

class ISubject {
 public:
  virtual ~ISubject() = default;
  virtual void AddObserver(IObserver* ob) = 0;
  virtual void RemoveObserver(IObserver* ob) = 0;
  virtual void Notify(int code) = 0;
};

class Subject : public ISubject {
 public:
  // No duplicate check: an observer added twice is called twice.
  void AddObserver(IObserver* ob) override;
  // Removes the first occurrence.
  void RemoveObserver(IObserver* ob) override;
  // Walks by index, re-reading the count each step: an observer added during
  // the walk is called in it; one that removes itself shifts the rest down,
  // so the next one is passed over in this walk. Observer errors reach the caller.
  void Notify(int code) override;

  const std::vector<IObserver*>& observers() const { return observers_; }

 private:
  std::vector<IObserver*> observers_;
};

}  // namespace ostrel
