#pragma once

#include <optional>
#include <utility>

namespace nerix {

// A wire member in one of its three states: absent, null, or a value. Updates honour the
// difference: absent keeps what a record has, null clears it, a value replaces it.
template <typename T>
class JsonField {
 public:
  enum class State { Absent, Null, Value };

  JsonField() = default;
  static JsonField null() {
    JsonField field;
    field.state_ = State::Null;
    return field;
  }
  static JsonField of(T value) {
    JsonField field;
    field.state_ = State::Value;
    field.value_ = std::move(value);
    return field;
  }

  State state() const { return state_; }
  bool isAbsent() const { return state_ == State::Absent; }
  bool isNull() const { return state_ == State::Null; }
  bool hasValue() const { return state_ == State::Value; }
  const T& value() const { return *value_; }
  // The value, or nullopt when absent or null.
  const std::optional<T>& optional() const { return value_; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  // The result of applying this field as an update to `current`.
  std::optional<T> applyTo(std::optional<T> current) const {
    switch (state_) {
      case State::Absent:
        return current;
      case State::Null:
        return std::nullopt;
      case State::Value:
        return value_;
    }
    return current;
  }

 private:
  State state_ = State::Absent;
  std::optional<T> value_;
};

}  // namespace nerix
