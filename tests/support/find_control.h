#pragma once
// Controls of a window found by their object names, as a person finds them by their labels:
// tests and benchmarks never reach into the window's members.
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace brevandt::test {

// The descendant of `root` named `name`, of type T; raises (failing the test) when there is
// none.
template <typename T>
T* Find(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(QString::fromUtf8(name));
  if (!found)
    throw std::runtime_error("No control named \"" + std::string(name) + "\" of type " +
                             T::staticMetaObject.className());
  return found;
}

}  // namespace brevandt::test
