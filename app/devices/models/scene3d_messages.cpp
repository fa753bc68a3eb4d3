/*
 * Builds the messages a 3D page receives, filters the layout they carry, and checks what the page
 * sends back. The state message has two routes: one builds a JSON copy that is then dumped, the
 * other writes the same text straight into a buffer. Both draw on the same key lists but spell out
 * their structure separately, so a change to the members or their order must be made in both.
 * Selections are resolved against the layout on the way out, and the same lookup checks selections
 * on the way in. Dropping areas without a size is a separate step that neither route performs
 * itself.
 */
#include "devices/models/scene3d_messages.h"

#include "devices/models/smart_scene_geometry.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <string_view>

namespace veltro::devices {

namespace {

// These lists decide which keys pass, not their order: the plain members keep the order of the
// source object. Both the copy and the direct writer read them, so a key added here reaches both.
constexpr std::array<std::string_view, 6> kTopKeys{"version", "width", "height", "runtimeOnlySelection", "cameraLocked",
                                                   "compactPreview"};
constexpr std::array<std::string_view, 3> kLabelLayerKeys{"area", "device", "outlet"};
constexpr std::array<std::string_view, 16> kObjectKeys{
    "id",      "name",  "label",          "type",           "widget",            "x",           "y",
    "width",   "height", "parent_id",     "area_id",        "color",             "telemetryLabel",
    "telemetryState", "runtimeSelectable", "runtimeLayer"};
constexpr std::array<std::string_view, 5> kConnectionKeys{"id", "source", "target", "label", "directed"};
constexpr std::array<std::string_view, 4> kVisualKeys{"model", "height", "rotation", "diameter"};
constexpr std::array<std::string_view, 2> kLinkagePointKeys{"id", "role"};
constexpr std::array<std::string_view, 2> kLinkageConnectionKeys{"source", "target"};

// Null, lists and objects fail this test, so a nested value does not get through even under a
// listed key. Nested parts such as "visual3d" or "linkage" need code of their own, each with its
// own key list.
bool isPlain(const Json &value) { return value.is_string() || value.is_number() || value.is_boolean(); }

// One pass over the row in its own order: a layout of thousands of rows is copied on every state.
// The source's keys are unique, so the copy appends without looking its keys up again.
template <std::size_t N>
Json copyKeys(const Json &source, const std::array<std::string_view, N> &keys) {
  Json out = Json::object();
  auto &fields = out.get_ref<Json::object_t &>();
  for (auto it = source.begin(); it != source.end(); ++it) {
    if (!isPlain(it.value())) continue;
    const std::string &key = it.key();
    for (const std::string_view wanted : keys) {
      if (key == wanted) {
        // Goes to the vector beneath the ordered map, whose own insertion would search the keys
        // already there.
        fields.Json::object_t::Container::emplace_back(key, it.value());
        break;
      }
    }
  }
  return out;
}

template <std::size_t N>
Json copyRows(const Json *list, const std::array<std::string_view, N> &keys, bool visual) {
  Json out = Json::array();
  // A missing or wrongly typed list becomes an empty one, so the page can loop over it without a
  // check.
  if (!list || !list->is_array()) return out;
  for (const Json &row : *list) {
    // Rows that are not objects are dropped, so an index in the copy may differ from the index in
    // the layout; match rows by id.
    if (!row.is_object()) continue;
    Json copy = copyKeys(row, keys);
    if (visual) {
      const Json *hints = json::find(row, "visual3d");
      // Added after the plain keys wherever it stood in the source row; writeRows puts it last as
      // well. It must stay out of kObjectKeys, or a plain value under this name could make
      // writeRows emit the key twice.
      if (hints && hints->is_object()) copy["visual3d"] = copyKeys(*hints, kVisualKeys);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

bool hasId(const Json &layout, std::string_view list, const QString &id) {
  const Json *rows = json::find(layout, list);
  if (!rows || !rows->is_array()) return false;
  const std::string wanted = id.toStdString();
  for (const Json &row : *rows) {
    if (!row.is_object()) continue;
    const Json *rowId = json::find(row, "id");
    // Only a text id can match: a row with the number 7 as its id is not found by "7".
    if (rowId && rowId->is_string() && rowId->get_ref<const std::string &>() == wanted) return true;
  }
  return false;
}


// ---- The state text written straight from the layout, key for key as the copy above ----

bool whitelisted(const std::string &key, const std::string_view *keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (key == keys[i]) return true;
  }
  return false;
}

// `first` belongs to one object: the caller starts it at true for each new object and passes the
// same flag for all its members, or commas go missing or double up.
void writeKey(std::string &out, bool &first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;  // our own keys: nothing to escape
  out += "\":";
}

// Leaves the braces to the caller, so that further members can follow in the same object with the
// same `first`.
template <std::size_t N>
void writePlain(std::string &out, bool &first, const Json &source, const std::array<std::string_view, N> &keys) {
  for (auto it = source.begin(); it != source.end(); ++it) {
    if (!isPlain(it.value()) || !whitelisted(it.key(), keys.data(), N)) continue;
    writeKey(out, first, it.key());
    json::appendCompact(out, it.value());
  }
}

template <std::size_t N>
void writeObject(std::string &out, const Json &source, const std::array<std::string_view, N> &keys) {
  out += '{';
  bool first = true;
  writePlain(out, first, source, keys);
  out += '}';
}

template <std::size_t N>
void writeRows(std::string &out, const Json *list, const std::array<std::string_view, N> &keys, bool visual) {
  out += '[';
  bool firstRow = true;
  if (list && list->is_array()) {
    for (const Json &row : *list) {
      // Skipped before the comma is written, so a dropped row leaves no gap: the list [1,
      // {"id":"a"}] comes out as [{"id":"a"}].
      if (!row.is_object()) continue;
      if (!firstRow) out += ',';
      firstRow = false;
      out += '{';
      bool first = true;
      writePlain(out, first, row, keys);
      if (visual) {
        const Json *hints = json::find(row, "visual3d");
        if (hints && hints->is_object()) {
          writeKey(out, first, "visual3d");
          writeObject(out, *hints, kVisualKeys);
        }
      }
      out += '}';
    }
  }
  out += ']';
}

// The text counterpart of scene3dLayout: same members, same order, same conditions for leaving one
// out. A layout that is not an object gives {"areas":[],"points":[],"connections":[]}.
void writeLayout(std::string &out, const Json &layout) {
  static const Json empty = Json::object();
  const Json &source = layout.is_object() ? layout : empty;
  out += '{';
  bool first = true;
  writePlain(out, first, source, kTopKeys);
  if (const Json *layers = json::find(source, "labelLayers"); layers && layers->is_object()) {
    writeKey(out, first, "labelLayers");
    writeObject(out, *layers, kLabelLayerKeys);
  }
  writeKey(out, first, "areas");
  writeRows(out, json::find(source, "areas"), kObjectKeys, true);
  writeKey(out, first, "points");
  writeRows(out, json::find(source, "points"), kObjectKeys, true);
  writeKey(out, first, "connections");
  writeRows(out, json::find(source, "connections"), kConnectionKeys, false);
  if (const Json *linkage = json::find(source, "linkage"); linkage && linkage->is_object()) {
    writeKey(out, first, "linkage");
    out += '{';
    // The nested object needs its own flag; `first` is already false here and would put a comma
    // right after the brace.
    bool inner = true;
    if (const Json *color = json::find(*linkage, "color"); color && isPlain(*color)) {
      writeKey(out, inner, "color");
      json::appendCompact(out, *color);
    }
    writeKey(out, inner, "points");
    writeRows(out, json::find(*linkage, "points"), kLinkagePointKeys, false);
    writeKey(out, inner, "connections");
    writeRows(out, json::find(*linkage, "connections"), kLinkageConnectionKeys, false);
    out += '}';
  }
  out += '}';
}

}  // namespace

Json scene3dWithoutUnsizedAreas(Json layout) {
  if (!layout.is_object()) return layout;
  // Gives a pointer into the layout itself, so the lists can be replaced in place. Replacing a
  // value adds no key, which keeps the other pointers valid.
  const auto list = [&](const char *key) -> Json * {
    const auto it = layout.find(key);
    return it != layout.end() && it->is_array() ? &*it : nullptr;
  };
  // Compares ids as text, so a connection that names 7 as a number still meets an area whose id is
  // "7". This is wider than hasId, which takes text ids only.
  const auto idOf = [](const Json &row, std::string_view key) {
    const Json *id = row.is_object() ? json::find(row, key) : nullptr;
    return id && !id->is_null() ? json::textOf(*id) : QString();
  };
  const auto unsized = [](const Json &area) { return area.is_object() && !sceneAreaBounds(area); };
  Json *areas = list("areas");
  // The usual case leaves here before anything is moved or rebuilt.
  if (!areas || std::none_of(areas->begin(), areas->end(), unsized)) return layout;
  QSet<QString> dropped;
  QSet<QString> drawn;
  Json kept = Json::array();
  for (Json &area : *areas) {
    // The id has to be read before the area is moved into the kept list.
    const bool left = unsized(area);
    (left ? dropped : drawn).insert(idOf(area, "id"));
    if (!left) kept.push_back(std::move(area));
  }
  *areas = std::move(kept);
  if (const Json *points = list("points")) {
    // Points count as drawn too, because a connection may end on a point as well as on an area.
    for (const Json &point : *points) drawn.insert(idOf(point, "id"));
  }
  Json *connections = list("connections");
  if (!connections) return layout;
  const auto endsOnDropped = [&](const Json &connection, std::string_view key) {
    const QString id = idOf(connection, key);
    // An id can occur twice. If area "a" has no size but a point "a" exists, the connection still
    // has an end to draw to and is kept.
    return dropped.contains(id) && !drawn.contains(id);
  };
  Json linked = Json::array();
  for (Json &connection : *connections) {
    if (endsOnDropped(connection, "source") || endsOnDropped(connection, "target")) continue;
    linked.push_back(std::move(connection));
  }
  *connections = std::move(linked);
  return layout;
}

Json scene3dLayout(const Json &layout) {
  static const Json empty = Json::object();
  const Json &source = layout.is_object() ? layout : empty;
  Json out = copyKeys(source, kTopKeys);
  if (const Json *layers = json::find(source, "labelLayers"); layers && layers->is_object()) {
    out["labelLayers"] = copyKeys(*layers, kLabelLayerKeys);
  }
  out["areas"] = copyRows(json::find(source, "areas"), kObjectKeys, true);
  out["points"] = copyRows(json::find(source, "points"), kObjectKeys, true);
  out["connections"] = copyRows(json::find(source, "connections"), kConnectionKeys, false);
  if (const Json *linkage = json::find(source, "linkage"); linkage && linkage->is_object()) {
    Json copy = Json::object();
    if (const Json *color = json::find(*linkage, "color"); color && isPlain(*color)) copy["color"] = *color;
    copy["points"] = copyRows(json::find(*linkage, "points"), kLinkagePointKeys, false);
    copy["connections"] =
        copyRows(json::find(*linkage, "connections"), kLinkageConnectionKeys, false);
    out["linkage"] = std::move(copy);
  }
  return out;
}

std::optional<Json> scene3dSelection(const Json &layout, const std::optional<QString> &id) {
  if (!id) return std::nullopt;
  // Areas come first, so an id used by both an area and a point is reported as an area.
  if (hasId(layout, "areas", *id)) return Json{{"kind", "area"}, {"id", json::str(*id)}};
  if (hasId(layout, "points", *id)) return Json{{"kind", "point"}, {"id", json::str(*id)}};
  return std::nullopt;
}

bool validScene3dSelection(const Json &layout, const Json &selection) {
  // Null stands for no selection and is accepted.
  if (selection.is_null()) return true;
  if (!selection.is_object()) return false;
  const Json *id = json::find(selection, "id");
  const Json *kind = json::find(selection, "kind");
  if (!id || !id->is_string() || !kind) return false;
  const std::optional<Json> found = scene3dSelection(layout, json::qstr(id->get<std::string>()));
  // The kind must agree with the lookup, not merely name a list that holds the id. With "a" as
  // both an area and a point, {"kind":"point","id":"a"} is refused.
  return found && found->at("kind") == *kind;
}

std::optional<Json> scene3dMessage(const Json &raw, const QString &channel) {
  std::optional<Json> message;
  if (raw.is_string()) {
    // Text that does not parse ends as no message, like any other value that is not an object.
    message = json::tryParse(QByteArrayView(raw.get_ref<const std::string &>()));
  } else if (raw.is_object()) {
    message = raw;
  }
  if (!message || !message->is_object()) return std::nullopt;
  const Json *own = json::find(*message, "channel");
  // Only the channel is checked here. The other members come back as the page sent them, so the
  // receiver has to test each before using it; validScene3dSelection does that for a selection.
  if (!own || !own->is_string() || json::qstr(own->get<std::string>()) != channel) return std::nullopt;
  return message;
}

Json scene3dState(const QString &channel, const Scene3dStateInput &input) {
  Json state = Json::object();
  state["channel"] = json::str(channel);
  state["type"] = "state";
  state["layout"] = scene3dLayout(input.layout);
  const std::optional<Json> selection = scene3dSelection(input.layout, input.selectedId);
  // An id that no longer exists in the layout is sent as null, so the key is present in every
  // state.
  state["selection"] = selection ? *selection : Json(nullptr);
  state["active"] = input.active;
  state["interactive"] = input.interactive;
  state["interior"] = input.interior;
  state["resetRevision"] = input.resetRevision;
  return state;
}

Json scene3dDisposeMessage(const QString &channel) {
  Json message = Json::object();
  message["channel"] = json::str(channel);
  message["type"] = "dispose";
  return message;
}

// JSON text is also a JavaScript expression, so the page function receives an object and has
// nothing to parse.
QString scene3dScript(const Json &message) {
  return QStringLiteral("window.scene3dReceive(") + json::dumpCompactText(message) + QStringLiteral(");");
}

QString scene3dStateScript(const QString &channel, const Scene3dStateInput &input) {
  // One buffer per thread, kept between states: a large layout's text is written without the
  // string growing (and its new pages being touched) again on every update.
  thread_local std::string out;
  // assign replaces the previous text but keeps the capacity. The result is copied into a QString
  // at the end, so a later call cannot change a script already handed out.
  out.assign("window.scene3dReceive({\"channel\":");
  json::appendCompact(out, json::str(channel));
  out += ",\"type\":\"state\",\"layout\":";
  writeLayout(out, input.layout);
  out += ",\"selection\":";
  // Looked up in the full layout rather than the filtered text. That fits, because object rows and
  // their text ids pass the filter unchanged.
  const std::optional<Json> selection = scene3dSelection(input.layout, input.selectedId);
  json::appendCompact(out, selection ? *selection : Json(nullptr));
  // Each fragment brings its own leading comma, and their order follows the assignments in
  // scene3dState.
  out += input.active ? ",\"active\":true" : ",\"active\":false";
  out += input.interactive ? ",\"interactive\":true" : ",\"interactive\":false";
  out += input.interior ? ",\"interior\":true" : ",\"interior\":false";
  out += ",\"resetRevision\":";
  json::appendCompact(out, Json(input.resetRevision));
  out += "});";
  return QString::fromStdString(out);
}

}  // namespace veltro::devices
