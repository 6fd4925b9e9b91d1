#pragma once
// One description of a type's fields, read by everything that fills objects
// from data: the JSON reader and writer, the table parsers, the template and
// scene loader and the script binding. Types describe themselves with
// BOOST_DESCRIBE_STRUCT / BOOST_DESCRIBE_CLASS / BOOST_DESCRIBE_ENUM.
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace engine {

// A name usable as a template argument: Property<"value", ...>.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// A property: a value reached through a getter (a const member function or a
// data member) and a setter (a member function taking the value, a data
// member, or nullptr for a read-only one). A type lists its properties in
//   static constexpr auto DescribeProperties() {
//     return std::tuple<engine::Property<"value", &Slider::value, &Slider::SetValue>>{};
//   }
// A property named like a described field takes the field's place in the
// table, so data and scripts setting it go through the setter.
template <FixedName Name, auto Getter, auto Setter = nullptr>
struct Property {};

template <class T>
inline constexpr bool IsDescribed =
    boost::describe::has_describe_members<T>::value && boost::describe::has_describe_bases<T>::value;

template <class E>
inline constexpr bool IsDescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

// Every described data member, the inherited ones included, whatever its access.
template <class T>
using DescribedFields =
    boost::describe::describe_members<T, boost::describe::mod_any_access | boost::describe::mod_inherited>;

// Calls f(name, field) for each described field of obj, in declaration order
// (bases first). `field` is a reference of the field's own type.
template <class T, class F>
  requires IsDescribed<std::remove_const_t<T>>
void ForEachField(T& obj, F&& f) {
  boost::mp11::mp_for_each<DescribedFields<std::remove_const_t<T>>>(
      [&](auto d) { f(std::string_view(d.name), obj.*d.pointer); });
}

// Calls f(descriptor) for each described field of T: `d.name`, `d.pointer`.
template <class T, class F>
  requires IsDescribed<T>
void ForEachFieldDescriptor(F&& f) {
  boost::mp11::mp_for_each<DescribedFields<T>>(f);
}

template <class T>
  requires IsDescribed<T>
constexpr std::size_t FieldCount() {
  return boost::mp11::mp_size<DescribedFields<T>>::value;
}

// The enumerator's name, or empty when the value has none.
template <class E>
  requires IsDescribedEnum<E>
std::string_view EnumName(E value) {
  std::string_view name;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
    if (name.empty() && d.value == value) name = d.name;
  });
  return name;
}

// The enumerator named `name`: an exact match first, else one differing only
// in letter case. False when none matches.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// ASCII letters lower-cased, other bytes as they are.
std::string ToLowerAscii(std::string_view s);

template <class E>
  requires IsDescribedEnum<E>
bool EnumFromName(std::string_view name, E& out) {
  bool found = false;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
    if (!found && name == d.name) {
      out = d.value;
      found = true;
    }
  });
  if (found) return true;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
    if (!found && EqualsIgnoreCase(name, d.name)) {
      out = d.value;
      found = true;
    }
  });
  return found;
}

}  // namespace engine
