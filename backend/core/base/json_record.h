#pragma once

// JSON records: a record declares its fields once and gets its JSON form, a strict decoder
// and the body map that request validation checks.
//
//   struct Image {
//     int64_t id = 0;
//     std::optional<std::string> url;
//     NV_JSON_FIELDS(Image, NV_FIELD("id", id), NV_FIELD_OMITEMPTY("url", url))
//   };
//
// Encoding: fields in declaration order. A field marked omit-empty is left out when it is
// false, 0, "", an absent optional, or an empty or absent list or map; a record is never
// empty (it is always written, zero-valued or not). An unmarked absent optional is null; a
// std::vector is always a list ([] when empty); a list that must tell null from [] is a
// std::optional<std::vector<...>>.
// Decoding (strict): a wrong JSON type is an error of kind kInvalidInput naming the field;
// null or absent optional -> absent; null or absent plain field -> zero value; integers
// refuse fractions and out-of-range values; unknown keys are ignored.
// An embedded record (NV_FIELD_EMBED) is flattened into its parent in all three forms.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace norvessa {

using Json = nlohmann::ordered_json;

namespace jsonrec {

enum FieldOption : unsigned { kPlain = 0, kOmitEmpty = 1, kEmbed = 2 };

template <class C, class M>
struct FieldDesc {
  using Class = C;
  using Member = M;
  std::string_view key;
  M C::*ptr;
  unsigned options;
};

template <class C, class M>
constexpr FieldDesc<C, M> Field(std::string_view key, M C::*ptr, unsigned options = kPlain) {
  return FieldDesc<C, M>{key, ptr, options};
}

// A record's field descriptions, held by a closure that hands them to a function as one
// pack (ApplyFields). A closure is a flat object; a std::tuple of them was a chain of nested
// bases with constructors of their own for every record, which at -O0 made about a third of
// the functions a unit that reads and writes many records compiled.
template <class... D>
constexpr auto FieldList(D... fields) {
  return [fields...](auto&& f) -> decltype(auto) { return f(fields...); };
}

template <class T>
concept Record = requires { T::JsonFields(); };

// Calls f(descriptions...) with the field descriptions of record T, in declaration order.
template <Record T, class F>
constexpr decltype(auto) ApplyFields(F&& f) {
  return T::JsonFields()(std::forward<F>(f));
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// ---------- encoding ----------

template <class T>
void Encode(Json& out, const T& v);

template <Record T>
void EncodeFields(Json& obj, const T& rec);

template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (Integer<T> || std::floating_point<T>) {
    return v == 0;
  } else if constexpr (std::same_as<T, std::string>) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    if (!v.has_value()) return true;
    using U = typename T::value_type;
    if constexpr (IsVector<U>::value || IsStringMap<U>::value) return v->empty();
    return false;
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return v.empty();
  } else if constexpr (std::same_as<T, Json> || std::same_as<T, nlohmann::json>) {
    return v.is_null();
  } else {
    return false;  // records are never empty
  }
}

template <class T>
void Encode(Json& out, const T& v) {
  if constexpr (std::same_as<T, bool>) {
    out = v;
  } else if constexpr (Integer<T>) {
    out = v;
  } else if constexpr (std::floating_point<T>) {
    out = v;
  } else if constexpr (std::same_as<T, std::string>) {
    out = v;
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      Encode(out, *v);
    } else {
      out = nullptr;
    }
  } else if constexpr (IsVector<T>::value) {
    out = Json::array();
    for (const auto& e : v) {
      Json item;
      Encode(item, e);
      out.push_back(std::move(item));
    }
  } else if constexpr (IsStringMap<T>::value) {
    out = Json::object();
    for (const auto& [k, e] : v) Encode(out[k], e);
  } else if constexpr (std::same_as<T, Json>) {
    out = v;
  } else if constexpr (std::same_as<T, nlohmann::json>) {
    out = Json::parse(v.dump());
  } else if constexpr (Record<T>) {
    out = Json::object();
    EncodeFields(out, v);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <Record T>
void EncodeFields(Json& obj, const T& rec) {
  ApplyFields<T>(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = rec.*(f.ptr);
              using M = std::remove_cvref_t<decltype(value)>;
              if (f.options & kEmbed) {
                if constexpr (Record<M>) {
                  EncodeFields(obj, value);
                } else if constexpr (IsOptional<M>::value) {
                  if constexpr (Record<typename M::value_type>) {
                    if (value) EncodeFields(obj, *value);
                  }
                }
                return;
              }
              if ((f.options & kOmitEmpty) && IsEmptyValue(value)) return;
              Encode(obj[std::string(f.key)], value);
            }(),
            ...);
      });
}

template <class T>
Json ToJson(const T& v) {
  Json out;
  Encode(out, v);
  return out;
}

// ---------- decoding ----------

inline const char* JsonTypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_float: return "number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    default: return "value";
  }
}

inline Error DecodeError(const Json& j, std::string_view path, std::string_view want) {
  return MakeError(fmt::format("json: cannot decode {} into field \"{}\" of type {}",
                               JsonTypeName(j), path.empty() ? "(root)" : path, want),
                   ErrorKind::kInvalidInput);
}

template <class T>
Status Decode(const Json& j, T& out, const std::string& path);

template <Record T>
Status DecodeFields(const Json& obj, T& rec, const std::string& path);

template <class T>
Status Decode(const Json& j, T& out, const std::string& path) {
  if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
      return Ok();
    }
    typename T::value_type inner{};
    NV_RETURN_IF_ERROR(Decode(j, inner, path));
    out = std::move(inner);
    return Ok();
  } else if constexpr (std::same_as<T, Json>) {
    out = j;
    return Ok();
  } else if constexpr (std::same_as<T, nlohmann::json>) {
    out = nlohmann::json::parse(j.dump());
    return Ok();
  } else {
    if (j.is_null()) {
      out = T{};
      return Ok();
    }
    if constexpr (std::same_as<T, bool>) {
      if (!j.is_boolean()) return Fail(DecodeError(j, path, "bool"));
      out = j.get<bool>();
    } else if constexpr (Integer<T>) {
      if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return Fail(DecodeError(j, path, "integer (out of range)"));
        }
        out = static_cast<T>(u);
      } else if (j.is_number_integer()) {
        auto s = j.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
          if (s < 0) return Fail(DecodeError(j, path, "unsigned integer"));
          if (static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) {
            return Fail(DecodeError(j, path, "integer (out of range)"));
          }
        } else {
          if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) {
            return Fail(DecodeError(j, path, "integer (out of range)"));
          }
        }
        out = static_cast<T>(s);
      } else {
        return Fail(DecodeError(j, path, "integer"));
      }
    } else if constexpr (std::floating_point<T>) {
      if (!j.is_number()) return Fail(DecodeError(j, path, "number"));
      out = j.get<T>();
    } else if constexpr (std::same_as<T, std::string>) {
      if (!j.is_string()) return Fail(DecodeError(j, path, "string"));
      out = j.get<std::string>();
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) return Fail(DecodeError(j, path, "array"));
      out.clear();
      out.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        typename T::value_type item{};
        NV_RETURN_IF_ERROR(Decode(j[i], item, fmt::format("{}[{}]", path, i)));
        out.push_back(std::move(item));
      }
    } else if constexpr (IsStringMap<T>::value) {
      if (!j.is_object()) return Fail(DecodeError(j, path, "object"));
      out.clear();
      for (auto it = j.begin(); it != j.end(); ++it) {
        typename T::mapped_type item{};
        NV_RETURN_IF_ERROR(Decode(it.value(), item,
                                  path.empty() ? it.key() : path + "." + it.key()));
        out.emplace(it.key(), std::move(item));
      }
    } else if constexpr (Record<T>) {
      if (!j.is_object()) return Fail(DecodeError(j, path, "object"));
      out = T{};
      return DecodeFields(j, out, path);
    } else {
      static_assert(sizeof(T) == 0, "type has no JSON form");
    }
    return Ok();
  }
}

template <Record T>
Status DecodeFields(const Json& obj, T& rec, const std::string& path) {
  Status status;
  ApplyFields<T>(
      [&](const auto&... f) {
        (
            [&] {
              if (!status) return;
              auto& value = rec.*(f.ptr);
              using M = std::remove_cvref_t<decltype(value)>;
              if (f.options & kEmbed) {
                if constexpr (Record<M>) {
                  status = DecodeFields(obj, value, path);
                } else if constexpr (IsOptional<M>::value) {
                  if constexpr (Record<typename M::value_type>) {
                    typename M::value_type inner{};
                    status = DecodeFields(obj, inner, path);
                    if (status) value = std::move(inner);
                  }
                }
                return;
              }
              auto it = obj.find(std::string(f.key));
              if (it == obj.end()) return;  // absent: keeps the zero value
              status = Decode(*it, value,
                              path.empty() ? std::string(f.key) : path + "." + std::string(f.key));
            }(),
            ...);
      });
  return status;
}

template <class T>
Result<T> FromJson(const Json& j) {
  T out{};
  NV_RETURN_IF_ERROR(Decode(j, out, ""));
  return out;
}

// Parses text and decodes it. A syntax error is of kind kInvalidInput.
template <class T>
Result<T> ParseJson(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    return Fail(MakeError("json: invalid syntax", ErrorKind::kInvalidInput));
  }
  return FromJson<T>(j);
}

// ---------- body map ----------
// The map that request validation checks: JSON key -> value, where empty texts, zero
// numbers, empty lists and maps and absent values are left out (they look absent to the
// rules), flags are always kept, nested records become their own body maps, and every
// integer is signed.

template <class T>
std::optional<Json> BodyValue(const T& v);

template <Record T>
void BodyFields(Json& map, const T& rec);

inline std::optional<Json> BodyValueOfJson(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::boolean: return j;
    case Json::value_t::number_integer:
      return j.get<std::int64_t>() == 0 ? std::nullopt : std::optional<Json>(j);
    case Json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u == 0) return std::nullopt;
      return Json(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float:
      return j.get<double>() == 0.0 ? std::nullopt : std::optional<Json>(j);
    case Json::value_t::string:
      return j.get_ref<const std::string&>().empty() ? std::nullopt : std::optional<Json>(j);
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& e : j) {
        if (auto c = BodyValueOfJson(e)) out.push_back(std::move(*c));
      }
      return out.empty() ? std::nullopt : std::optional<Json>(std::move(out));
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (auto c = BodyValueOfJson(it.value())) out[it.key()] = std::move(*c);
      }
      return out.empty() ? std::nullopt : std::optional<Json>(std::move(out));
    }
    default: return std::nullopt;
  }
}

template <class T>
std::optional<Json> BodyValue(const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return Json(v);
  } else if constexpr (Integer<T>) {
    if (v == 0) return std::nullopt;
    return Json(static_cast<std::int64_t>(v));
  } else if constexpr (std::floating_point<T>) {
    if (v == 0) return std::nullopt;
    return Json(static_cast<double>(v));
  } else if constexpr (std::same_as<T, std::string>) {
    if (v.empty()) return std::nullopt;
    return Json(v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v.has_value()) return std::nullopt;
    return BodyValue(*v);
  } else if constexpr (IsVector<T>::value) {
    Json out = Json::array();
    for (const auto& e : v) {
      if (auto c = BodyValue(e)) out.push_back(std::move(*c));
    }
    if (out.empty()) return std::nullopt;
    return out;
  } else if constexpr (IsStringMap<T>::value) {
    Json out = Json::object();
    for (const auto& [k, e] : v) {
      if (auto c = BodyValue(e)) out[k] = std::move(*c);
    }
    if (out.empty()) return std::nullopt;
    return out;
  } else if constexpr (std::same_as<T, Json>) {
    return BodyValueOfJson(v);
  } else if constexpr (Record<T>) {
    Json out = Json::object();
    BodyFields(out, v);
    if (out.empty()) return std::nullopt;
    return out;
  } else {
    static_assert(sizeof(T) == 0, "type has no body-map form");
  }
}

template <Record T>
void BodyFields(Json& map, const T& rec) {
  ApplyFields<T>(
      [&](const auto&... f) {
        (
            [&] {
              const auto& value = rec.*(f.ptr);
              using M = std::remove_cvref_t<decltype(value)>;
              if (f.options & kEmbed) {
                if constexpr (Record<M>) {
                  BodyFields(map, value);
                } else if constexpr (IsOptional<M>::value) {
                  if constexpr (Record<typename M::value_type>) {
                    if (value) BodyFields(map, *value);
                  }
                }
                return;
              }
              if (auto c = BodyValue(value)) map[std::string(f.key)] = std::move(*c);
            }(),
            ...);
      });
}

// The body map of a record; an absent record gives an empty map.
template <Record T>
Json BodyMap(const T& rec) {
  Json map = Json::object();
  BodyFields(map, rec);
  return map;
}
template <Record T>
Json BodyMap(const T* rec) {
  return rec == nullptr ? Json::object() : BodyMap(*rec);
}
template <Record T>
Json BodyMap(const std::optional<T>& rec) {
  return rec ? BodyMap(*rec) : Json::object();
}

}  // namespace jsonrec
}  // namespace norvessa

// Lets records take part in nlohmann's own conversions (j = rec; j.get<T>()). The decoding
// there throws on error; code that decodes outside input uses jsonrec::FromJson.
namespace nlohmann {
template <norvessa::jsonrec::Record T>
struct adl_serializer<T, void> {
  template <class BasicJson>
  static void to_json(BasicJson& j, const T& v) {
    norvessa::Json out;
    norvessa::jsonrec::Encode(out, v);
    if constexpr (std::same_as<BasicJson, norvessa::Json>) {
      j = std::move(out);
    } else {
      j = BasicJson::parse(out.dump());
    }
  }
  template <class BasicJson>
  static void from_json(const BasicJson& j, T& v) {
    norvessa::Json in;
    if constexpr (std::same_as<BasicJson, norvessa::Json>) {
      in = j;
    } else {
      in = norvessa::Json::parse(j.dump());
    }
    auto r = norvessa::jsonrec::Decode(in, v, "");
    if (!r) throw std::invalid_argument(r.error().message);
  }
};
}  // namespace nlohmann

#define NV_FIELD(key, member) ::norvessa::jsonrec::Field(key, &Self::member)
#define NV_FIELD_OMITEMPTY(key, member) \
  ::norvessa::jsonrec::Field(key, &Self::member, ::norvessa::jsonrec::kOmitEmpty)
#define NV_FIELD_EMBED(member) \
  ::norvessa::jsonrec::Field("", &Self::member, ::norvessa::jsonrec::kEmbed)
#define NV_JSON_FIELDS(Type, ...)                        \
  static constexpr auto JsonFields() {                   \
    using Self = Type;                                   \
    return ::norvessa::jsonrec::FieldList(__VA_ARGS__);  \
  }
