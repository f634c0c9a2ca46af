// The reading rules of the configuration records, shared by config.json and the arguments of the
// save commands: keys compared exactly, unknown keys skipped, every record also accepted as an
// array of its fields in declaration order, missing keys take their defaults (except `toggleBox`
// in a present `shortcuts` object), values of the wrong type are errors, `theme` never fails.
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/config.hpp"
#include "core/json_mismatch.hpp"
#include "core/strict_json.hpp"

namespace quivo {
namespace {

namespace jm = json_mismatch;

// The kind of value a slot takes. Skip marks a value that is read and dropped, with everything
// nested in it.
enum class Kind {
  AppConfig,
  Shortcuts,
  General,
  U32,
  Bool,
  String,
  OptionalString,
  Theme,
  StringList,
  Skip,
};

struct Field {
  std::string_view name;
  Kind kind;
};

constexpr Field kAppConfigFields[] = {
    {"configVersion", Kind::U32}, {"shortcuts", Kind::Shortcuts}, {"general", Kind::General}};
constexpr Field kShortcutsFields[] = {{"toggleBox", Kind::String}};
// general_config_field: the keys of GeneralConfig in declaration order.
constexpr Field kGeneralFields[] = {{"autoStart", Kind::Bool},
                                    {"locale", Kind::OptionalString},
                                    {"theme", Kind::Theme},
                                    {"blacklistDirs", Kind::StringList},
                                    {"searchPaths", Kind::StringList}};

// Ties a record to its field table. The count and required numbers are written by hand in
// shape_of, so they must change together with the table.
struct RecordShape {
  std::string_view expecting;  // "struct AppConfig"
  const Field* fields;
  std::size_t count;
  std::size_t required;  // leading fields that must be present
};

// Null means the kind is not a record; the callers use that as their test before they look up
// fields or check lengths.
const RecordShape* shape_of(Kind kind) {
  static constexpr RecordShape kAppConfig{"struct AppConfig", kAppConfigFields, 3, 0};
  static constexpr RecordShape kShortcuts{"struct Shortcuts", kShortcutsFields, 1, 1};
  static constexpr RecordShape kGeneral{"struct GeneralConfig", kGeneralFields, 5, 0};
  switch (kind) {
    case Kind::AppConfig:
      return &kAppConfig;
    case Kind::Shortcuts:
      return &kShortcuts;
    case Kind::General:
      return &kGeneral;
    default:
      return nullptr;
  }
}

std::string_view expecting(Kind kind) {
  switch (kind) {
    case Kind::U32:
      return "u32";
    case Kind::Bool:
      return "a boolean";
    case Kind::String:
    case Kind::OptionalString:
      return "a string";
    case Kind::StringList:
      return "a sequence";
    default:
      // Theme and Skip have no shape, so they end at "any value".
      return shape_of(kind) ? shape_of(kind)->expecting : "any value";
  }
}

// Where the next value goes.
struct Slot {
  Kind kind;
  void* target;  // the field of that kind (null for Skip)
};

// Where a field of a record lives.
void* field_target(Kind record, void* target, std::size_t index) {
  // The position in these arrays must match the field table of the same record. The pointers lose
  // their type here, so the compiler cannot notice a field added or moved in one place only.
  switch (record) {
    case Kind::AppConfig: {
      auto* c = static_cast<AppConfig*>(target);
      void* fields[] = {&c->config_version, &c->shortcuts, &c->general};
      return fields[index];
    }
    case Kind::Shortcuts:
      return &static_cast<Shortcuts*>(target)->toggle_box;
    case Kind::General: {
      auto* g = static_cast<GeneralConfig*>(target);
      void* fields[] = {&g->auto_start, &g->locale, &g->theme, &g->blacklist_dirs,
                        &g->search_paths};
      return fields[index];
    }
    default:
      return nullptr;
  }
}

// Fills a record directly from a stream of JSON events. Each value event takes its destination
// from next_slot exactly once, because in an array that call also moves on to the next position.
// Containers push a frame that their end event pops again.
class RecordReader final : public JsonEvents {
 public:
  RecordReader(Kind root, void* target) : root_{root, target} {}

  Result<void> null() override {
    const Slot slot = next_slot();
    switch (slot.kind) {
      case Kind::OptionalString:
        static_cast<std::optional<std::string>*>(slot.target)->reset();
        return {};
      case Kind::Theme:
        set_theme(slot, Theme::Dark);
        return {};
      case Kind::Skip:
        return {};
      default:
        // Null does not stand for a default here: a null autoStart, list or record is an error,
        // and only locale and theme accept it.
        return Error{jm::invalid_type(jm::null_value(), expecting(slot.kind))};
    }
  }

  Result<void> boolean(bool value) override {
    const Slot slot = next_slot();
    if (slot.kind == Kind::Bool) {
      *static_cast<bool*>(slot.target) = value;
      return {};
    }
    return scalar_mismatch(slot, jm::boolean(value));
  }

  Result<void> integer(std::int64_t value) override {
    const Slot slot = next_slot();
    if (slot.kind == Kind::U32) {
      // The range check must come before the narrowing cast: 4294967295 is stored, while -1 and
      // 4294967296 are refused instead of wrapping.
      if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return Error{jm::invalid_value(jm::integer(value), "u32")};
      }
      *static_cast<std::uint32_t*>(slot.target) = static_cast<std::uint32_t>(value);
      return {};
    }
    return scalar_mismatch(slot, jm::integer(value));
  }

  Result<void> unsigned_integer(std::uint64_t value) override {
    const Slot slot = next_slot();
    // There is no range check here: a U32 slot refuses whatever arrives by this event, so numbers
    // that fit must come through integer().
    if (slot.kind == Kind::U32) return Error{jm::invalid_value(jm::unsigned_integer(value), "u32")};
    return scalar_mismatch(slot, jm::unsigned_integer(value));
  }

  Result<void> floating(double value) override {
    // A U32 slot takes no floating value, so a configVersion of 1.0 is a type error.
    return scalar_mismatch(next_slot(), jm::floating(value));
  }

  Result<void> string(std::string& value) override {
    const Slot slot = next_slot();
    switch (slot.kind) {
      case Kind::String:
        *static_cast<std::string*>(slot.target) = std::move(value);
        return {};
      case Kind::OptionalString:
        *static_cast<std::optional<std::string>*>(slot.target) = std::move(value);
        return {};
      case Kind::Theme:
        // The match is exact: "Light" or an unknown name gives the dark theme, not an error.
        set_theme(slot, value == "light"    ? Theme::Light
                        : value == "system" ? Theme::System
                                            : Theme::Dark);
        return {};
      default:
        return scalar_mismatch(slot, jm::string(value));
    }
  }

  Result<void> start_object() override { return open(next_slot(), false); }

  Result<void> key(std::string& name) override {
    Frame& frame = frames_.back();
    // Resets the slot first, so the value of an unknown key is skipped rather than written to the
    // field of the key before it.
    frame.pending = Slot{Kind::Skip, nullptr};
    if (const RecordShape* shape = shape_of(frame.kind)) {
      for (std::size_t i = 0; i < shape->count; ++i) {
        if (shape->fields[i].name == name) {
          frame.pending = Slot{shape->fields[i].kind, field_target(frame.kind, frame.target, i)};
          // One bit for each table position: locale, at index 1, sets the value 2. A repeated key
          // sets the same bit again and writes to the same field.
          frame.seen |= 1u << i;
          break;
        }
      }
    }
    return {};
  }

  Result<void> end_object() override {
    // A copy, because the frame is still needed after the pop destroys the original.
    Frame frame = frames_.back();
    frames_.pop_back();
    if (const RecordShape* shape = shape_of(frame.kind)) {
      for (std::size_t i = 0; i < shape->required; ++i) {
        // With a required count of 1, an empty shortcuts object fails for toggleBox, while an
        // empty general object passes and keeps its defaults.
        if (!(frame.seen & (1u << i))) return Error{jm::missing_field(shape->fields[i].name)};
      }
    }
    return {};
  }

  Result<void> start_array() override { return open(next_slot(), true); }

  Result<void> end_array() override {
    Frame frame = frames_.back();
    frames_.pop_back();
    if (const RecordShape* shape = shape_of(frame.kind)) {
      // An empty array for shortcuts fails as length 0 against "struct Shortcuts with 1 element".
      // For general the minimum is 0, so an empty array leaves the defaults.
      if (frame.count < shape->required) {
        return Error{
            jm::invalid_length(frame.count, fmt_with_elements(shape->expecting, shape->required))};
      }
      // Surplus elements were counted but skipped, so the error can give the full length, such as
      // 2 for a shortcuts array of two strings.
      if (frame.count > shape->count) {
        return Error{jm::invalid_length(frame.count, "fewer elements in array")};
      }
    }
    return {};
  }

 private:
  // One open object or array; the innermost is last in frames_.
  struct Frame {
    Kind kind;  // a record, StringList or Skip
    void* target;
    bool array;
    std::size_t count = 0;              // elements seen (array form)
    Slot pending{Kind::Skip, nullptr};  // object form: the slot of the current key
    unsigned seen = 0;                  // object form: fields present
  };

  static std::string fmt_with_elements(std::string_view what, std::size_t n) {
    return std::string(what) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  }

  // The slot of the value that starts now.
  Slot next_slot() {
    // With no container open, the value is the root itself.
    if (frames_.empty()) return root_;
    Frame& frame = frames_.back();
    if (!frame.array) return frame.pending;
    const std::size_t index = frame.count++;
    switch (frame.kind) {
      case Kind::StringList: {
        auto* list = static_cast<std::vector<std::string>*>(frame.target);
        // The element is added before its text is known. The pointer to it holds only until the
        // list grows again, so the string event must fill it at once.
        list->emplace_back();
        return Slot{Kind::String, &list->back()};
      }
      case Kind::Skip:
        return Slot{Kind::Skip, nullptr};
      default: {
        const RecordShape* shape = shape_of(frame.kind);
        if (index >= shape->count) return Slot{Kind::Skip, nullptr};
        // The position picks the field: [true, null, "light"] for general sets autoStart, clears
        // locale and sets theme, and both lists keep their defaults.
        return Slot{shape->fields[index].kind, field_target(frame.kind, frame.target, index)};
      }
    }
  }

  Result<void> scalar_mismatch(const Slot& slot, const std::string& unexpected) {
    // Skip must be tested first, as its target is null and nothing may be written through it.
    if (slot.kind == Kind::Skip) return {};
    if (slot.kind == Kind::Theme) {
      set_theme(slot, Theme::Dark);
      return {};
    }
    return Error{jm::invalid_type(unexpected, expecting(slot.kind))};
  }

  static void set_theme(const Slot& slot, Theme theme) {
    *static_cast<Theme*>(slot.target) = theme;
  }

  // The slot is a copy of what the parent frame held, so it stays valid when push_back moves the
  // frames in memory.
  Result<void> open(const Slot& slot, bool array) {
    switch (slot.kind) {
      case Kind::AppConfig:
      case Kind::Shortcuts:
      case Kind::General:
      case Kind::Skip:
        // Skipped containers get a frame as well: their contents then find Skip slots, and their
        // end event pops the right frame.
        frames_.push_back(Frame{slot.kind, slot.target, array});
        return {};
      case Kind::StringList:
        if (array) {
          // A list read again into the same field replaces the earlier one instead of adding to
          // it.
          static_cast<std::vector<std::string>*>(slot.target)->clear();
          frames_.push_back(Frame{slot.kind, slot.target, true});
          return {};
        }
        break;
      case Kind::Theme:
        // Any value is a theme; a list or an object is the default one.
        set_theme(slot, Theme::Dark);
        // The theme is already settled, so the contents are read under a Skip frame and cannot
        // change it.
        frames_.push_back(Frame{Kind::Skip, nullptr, array});
        return {};
      default:
        break;
    }
    return Error{jm::invalid_type(array ? jm::sequence() : jm::map(), expecting(slot.kind))};
  }

  Slot root_;
  std::vector<Frame> frames_;
};

// Reads into a local record, so a failure partway returns only the error and the half-filled
// record is dropped.
template <typename Record>
Result<Record> read_value(Kind kind, const nlohmann::json& value) {
  Record record;
  RecordReader reader(kind, &record);
  if (auto read = replay_json_value(value, reader); !read) return read.failure();
  return record;
}

}  // namespace

Result<AppConfig> read_app_config(std::string_view text) {
  AppConfig config;
  // Replaces the record's own default of 1. load_config turns 0 back into 1, and so treats a
  // missing version and a written 0 alike.
  config.config_version = 0;  // a missing configVersion reads as 0
  RecordReader reader(Kind::AppConfig, &config);
  if (auto read = read_json_text(text, reader); !read) return read.failure();
  return config;
}

// As the root, the record follows the same rule as inside the file: an object without toggleBox is
// an error, not the default hotkey.
Result<Shortcuts> deserialize_shortcuts(const nlohmann::json& value) {
  return read_value<Shortcuts>(Kind::Shortcuts, value);
}

// No field is required, so an empty object gives a record made of defaults, not one merged with
// the stored settings.
Result<GeneralConfig> deserialize_general_config(const nlohmann::json& value) {
  return read_value<GeneralConfig>(Kind::General, value);
}

}  // namespace quivo
