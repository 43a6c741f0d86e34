#include "net/strict_json.hpp"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace zentick::net::strict_json {
namespace {

// Builds the tree from nlohmann-json's SAX events. The default DOM parser would silently keep
// only the last of two equal keys; this keeps them all.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(Value{nullptr}); }
  bool boolean(bool value) { return add(Value{value}); }
  bool number_integer(std::int64_t value) { return add(Value{static_cast<double>(value)}); }
  bool number_unsigned(std::uint64_t value) { return add(Value{static_cast<double>(value)}); }
  bool number_float(double value, const std::string& /*text*/) {
    return std::isfinite(value) && add(Value{value});
  }
  bool string(std::string& value) { return add(Value{std::move(value)}); }
  bool binary(nlohmann::json::binary_t& /*value*/) { return false; }  // not JSON text

  bool start_object(std::size_t /*size*/) { return open(Value{Object{}}); }
  bool key(std::string& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Value{Array{}}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::json::exception& /*error*/) {
    return false;
  }

  std::optional<Value> take() { return std::move(root_); }

 private:
  // Places a value in the open container (or as the document), and gives where it now lives.
  Value* place(Value value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &*root_;
    }
    Value& parent = *open_.back();
    if (auto* array = std::get_if<Array>(&parent.data)) {
      array->push_back(std::move(value));
      return &array->back();
    }
    auto& object = std::get<Object>(parent.data);
    object.push_back(Member{std::move(key_), std::move(value)});
    return &object.back().value;
  }

  bool add(Value value) {
    place(std::move(value));
    return true;
  }

  // A container's parent gains no element while the container is open, so the pointers on the
  // stack stay valid.
  bool open(Value container) {
    if (open_.size() >= max_depth_) return false;
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  std::vector<Value*> open_;
  std::string key_;
  std::optional<Value> root_;
};

}  // namespace

std::optional<Value> parse(std::string_view text, std::size_t max_depth) {
  // nlohmann-json skips a leading byte-order mark and takes a NUL byte for the end of the input;
  // neither belongs in JSON text, where a raw NUL can never appear.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  TreeBuilder builder(max_depth);
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

Lookup find(const Object& object, std::string_view key) {
  Lookup found;
  for (const Member& member : object) {
    if (member.key != key) continue;
    if (found.value != nullptr) {
      found.repeated = true;
      return found;
    }
    found.value = &member.value;
  }
  return found;
}

std::optional<std::string> read_string(const Value& value) {
  if (const std::string* text = value.as_string()) return *text;
  return std::nullopt;
}

std::optional<double> read_number(const Value& value) {
  if (const double* number = value.as_number()) return *number;
  return std::nullopt;
}

}  // namespace zentick::net::strict_json
