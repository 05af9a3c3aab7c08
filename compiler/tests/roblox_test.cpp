/*
 * Pins the generated Roblox class table and the lookups built on it. Totals and sample rows fix
 * the table's contents, so a regeneration that changes them fails. Order checks confirm classes
 * and deprecated names are strictly ascending, that each superclass chain ends at Object, and that
 * no chain declares a property twice. The index tests cover exact-case lookup, one shared index
 * across threads, and ancestry walks. They also check member ranges that list a class's own names
 * before its ancestors', the property, event and text checks, the creatable list and deprecation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tovix/roblox/generated.h"
#include "tovix/roblox/roblox.h"

namespace {

using tovix::roblox::generated::ClassInfo;
using tovix::roblox::generated::CLASSES;
using tovix::roblox::generated::DEPRECATED_MEMBERS;
namespace roblox = tovix::roblox;

// Copies any range of names into a vector so it compares directly with split's output.
template <typename Range>
std::vector<std::string_view> collect(const Range& range) {
  std::vector<std::string_view> out;
  for (std::string_view name : range) out.push_back(name);
  return out;
}

// Only ", " separates names. "LoadCharacterLayeredClothing , " therefore keeps its trailing blank,
// as the table does.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  // The early return makes an empty list mean no names.
  if (text.empty()) return out;
  for (auto piece : std::views::split(text, std::string_view(", "))) out.emplace_back(piece.begin(), piece.end());
  return out;
}

// Catches a regenerated table that drifts from the data it was made from.
TEST(RobloxTable, Totals) {
  // 898 classes, 356 of them creatable. Counts are taken both with repeats across classes and as
  // distinct names.
  EXPECT_EQ(CLASSES.size(), 898u);
  std::size_t creatable = 0, properties = 0, events = 0;
  std::set<std::string_view> property_names, event_names;
  for (const ClassInfo& record : CLASSES) {
    creatable += record.creatable;
    properties += record.properties.size();
    events += record.events.size();
    property_names.insert(record.properties.begin(), record.properties.end());
    event_names.insert(record.events.begin(), record.events.end());
  }
  EXPECT_EQ(creatable, 356u);
  EXPECT_EQ(properties, 2112u);
  EXPECT_EQ(property_names.size(), 1420u);
  EXPECT_EQ(events, 816u);
  EXPECT_EQ(event_names.size(), 662u);
  EXPECT_EQ(DEPRECATED_MEMBERS.size(), 165u);

  // The by-length list holds each property or event name exactly once.
  std::set<std::string_view> members(property_names);
  members.insert(event_names.begin(), event_names.end());
  const auto by_length = tovix::roblox::generated::MEMBER_NAMES_BY_LENGTH;
  EXPECT_EQ(std::set<std::string_view>(by_length.begin(), by_length.end()), members);
  // Set equality alone would miss a name listed twice; equal sizes rule that out.
  EXPECT_EQ(by_length.size(), members.size());
}

TEST(RobloxTable, OrderAndShape) {
  // Strictly ascending: sorted and unique.
  EXPECT_TRUE(std::ranges::adjacent_find(CLASSES, std::ranges::greater_equal{}, &ClassInfo::name) == CLASSES.end());
  EXPECT_TRUE(std::ranges::adjacent_find(DEPRECATED_MEMBERS, std::ranges::greater_equal{}) == DEPRECATED_MEMBERS.end());
  std::size_t outside = 0;
  for (const ClassInfo& record : CLASSES) {
    SCOPED_TRACE(record.name);
    EXPECT_TRUE(std::ranges::is_sorted(record.properties));
    EXPECT_TRUE(std::ranges::is_sorted(record.events));
    // A superclass that lookup cannot find marks the root, and only Object may have one.
    if (roblox::lookup(record.superclass) == nullptr) {
      ++outside;
      EXPECT_EQ(record.name, "Object");
    }
    // Every chain ends at Object, and no property is declared twice along it.
    std::set<std::string_view> seen;
    std::string_view last;
    std::size_t length = 0;
    // seen.insert fails on a property declared again further up the chain. Events are not checked
    // this way.
    for (const ClassInfo& r : roblox::ancestry(record.name)) {
      last = r.name;
      ++length;
      for (std::string_view p : r.properties) EXPECT_TRUE(seen.insert(p).second) << p;
    }
    EXPECT_EQ(last, "Object");
    // From any class, the chain holds seven classes at most, itself and Object included.
    EXPECT_LE(length, 7u);
  }
  EXPECT_EQ(outside, 1u);
  EXPECT_EQ(roblox::lookup("Object")->superclass, "<<<ROOT>>>");
}

// One expected class record, with properties and events as ", "-separated text in table order.
struct Row {
  std::string_view name, superclass;
  bool creatable;
  std::string_view properties, events;
};

// The rows include cases that exact matching must keep apart: lower-case twins like "childAdded"
// and "brickColor", "Pivot Offset" with a blank, and a name ending in a blank.
const Row ROWS[] = {
    {"Object", "<<<ROOT>>>", false, "", "Changed"},
    {"Instance", "Object", false, "Archivable, Capabilities, Name, Parent, RobloxLocked, Sandboxed",
     "AncestryChanged, AttributeChanged, ChildAdded, ChildRemoved, DescendantAdded, DescendantRemoving, "
     "Destroying, StyledPropertiesChanged, childAdded"},
    {"GuiBase", "Instance", false, "", ""},
    {"GuiButton", "GuiObject", false, "AutoButtonColor, HoverHapticEffect, Modal, PressHapticEffect, Selected, Style",
     "Activated, MouseButton1Click, MouseButton1Down, MouseButton1Up, MouseButton2Click, MouseButton2Down, "
     "MouseButton2Up, SecondaryActivated"},
    {"TextBox", "GuiObject", true,
     "ClearTextOnFocus, CursorPosition, Font, FontFace, FontSize, LineHeight, MaxVisibleGraphemes, MultiLine, "
     "OpenTypeFeatures, PlaceholderColor3, PlaceholderText, RichText, SelectionStart, ShowNativeInput, Text, "
     "TextColor3, TextDirection, TextEditable, TextScaled, TextSize, TextStrokeColor3, TextStrokeTransparency, "
     "TextTransparency, TextTruncate, TextWrap, TextWrapped, TextXAlignment, TextYAlignment",
     "FocusLost, Focused, ReturnPressedFromOnScreenKeyboard"},
    {"Frame", "GuiObject", true, "Style", ""},
    {"ScreenGui", "LayerCollector", true,
     "ClipToDeviceSafeArea, DisplayOrder, IgnoreGuiInset, SafeAreaCompatibility, ScreenInsets", ""},
    {"UIListLayout", "UIGridStyleLayout", true, "HorizontalFlex, ItemLineAlignment, Padding, VerticalFlex, Wraps", ""},
    {"UIStroke", "UIComponent", true,
     "ApplyStrokeMode, BorderOffset, BorderStrokePosition, Color, Enabled, LineJoinMode, StrokeSizingMode, "
     "Thickness, Transparency, ZIndex",
     ""},
    {"PVInstance", "Instance", false, "Origin, Pivot Offset", ""},
    {"BasePart", "PVInstance", false,
     "Anchored, AssemblyAngularVelocity, AssemblyLinearVelocity, AudioCanCollide, BackSurface, BottomSurface, "
     "BrickColor, CFrame, CanCollide, CanQuery, CanTouch, CastShadow, CollisionGroup, CollisionGroupId, Color, "
     "CustomPhysicalProperties, EnableFluidForces, FrontSurface, LeftSurface, LocalTransparencyModifier, Locked, "
     "Massless, Material, MaterialVariant, Orientation, PivotOffset, Position, Reflectance, RightSurface, "
     "RootPriority, Rotation, Size, TopSurface, "
     "Transparency, brickColor",
     "LocalSimulationTouched, OutfitChanged, StoppedTouching, TouchEnded, Touched"},
    {"StarterPlayer", "Instance", false,
     "AutoJumpEnabled, CameraMaxZoomDistance, CameraMinZoomDistance, CameraMode, CharacterBreakJointsOnDeath, "
     "CharacterJumpHeight, CharacterJumpPower, CharacterMaxSlopeAngle, CharacterUseJumpPower, CharacterWalkSpeed, "
     "ClassicDeath, CreateDefaultPlayerModule, DevCameraOcclusionMode, DevComputerCameraMovementMode, "
     "DevComputerMovementMode, DevTouchCameraMovementMode, DevTouchMovementMode, EnableDynamicHeads, "
     "EnableMouseLockOption, HealthDisplayDistance, LoadCharacterAppearance, LoadCharacterLayeredClothing , "
     "LuaCharacterController, NameDisplayDistance, UserEmotesEnabled",
     ""},
    {"Lighting", "Instance", false,
     "Ambient, Brightness, ClockTime, ColorShift_Bottom, ColorShift_Top, EnvironmentDiffuseScale, "
     "EnvironmentSpecularScale, ExposureCompensation, ExtendLightRangeTo120, FogColor, FogEnd, FogStart, "
     "GeographicLatitude, GlobalShadows, OutdoorAmbient, Outlines, ShadowColor, ShadowSoftness, TimeOfDay",
     "LightingChanged"},
};

TEST(RobloxTable, Rows) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.name);
    const ClassInfo* record = roblox::lookup(row.name);
    // ASSERT: the checks below dereference record.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->superclass, row.superclass);
    EXPECT_EQ(record->creatable, row.creatable);
    EXPECT_EQ(collect(record->properties), split(row.properties));
    EXPECT_EQ(collect(record->events), split(row.events));
  }
}

TEST(RobloxIndex, LookupIsExact) {
  // Lookup is exact to the byte: case, a trailing blank, the empty name and the root marker all
  // miss.
  ASSERT_NE(roblox::lookup("Frame"), nullptr);
  EXPECT_EQ(roblox::lookup("Frame")->name, "Frame");
  EXPECT_EQ(roblox::lookup("frame"), nullptr);
  EXPECT_EQ(roblox::lookup("Frame "), nullptr);
  EXPECT_EQ(roblox::lookup(""), nullptr);
  EXPECT_EQ(roblox::lookup("<<<ROOT>>>"), nullptr);
  // The index holds one entry per table class.
  EXPECT_EQ(roblox::index().size(), 898u);
}

TEST(RobloxIndex, BuiltOnceAcrossThreads) {
  std::vector<const roblox::Index*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads each store the address index() returns. All equal means one shared index, not
  // one built per thread.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &roblox::index(); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen.front());
}

TEST(RobloxIndex, IsClass) {
  // is_class holds only for creatable classes. GuiObject, Instance and Players are real classes
  // yet answer false, as does a case variant.
  const std::pair<std::string_view, bool> cases[] = {
      {"Frame", true},     {"TextLabel", true}, {"Folder", true}, {"TestService", true}, {"GuiObject", false},
      {"Instance", false}, {"Players", false},  {"frame", false}, {"Nope", false},       {"", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(roblox::is_class(name), expected) << name;
}

TEST(RobloxIndex, Superclass) {
  EXPECT_EQ(roblox::superclass("TextLabel"), "GuiLabel");
  EXPECT_EQ(roblox::superclass("Frame"), "GuiObject");
  EXPECT_EQ(roblox::superclass("Instance"), "Object");
  // The root and unknown names both give nullopt.
  EXPECT_EQ(roblox::superclass("Object"), std::nullopt);
  EXPECT_EQ(roblox::superclass("frame"), std::nullopt);
}

TEST(RobloxIndex, Ancestry) {
  std::vector<std::string_view> names;
  for (const ClassInfo& r : roblox::ancestry("TextLabel")) names.push_back(r.name);
  // The chain starts at the class itself and ends at Object.
  EXPECT_EQ(names, split("TextLabel, GuiLabel, GuiObject, GuiBase2d, GuiBase, Instance, Object"));
  EXPECT_TRUE(roblox::ancestry("textlabel").empty());
  // Unknown names give an empty range, and all such ranges share one begin.
  EXPECT_EQ(roblox::ancestry("textlabel").begin(), roblox::ancestry("Nope").begin());
}

TEST(RobloxIndex, MembersAlongAncestry) {
  EXPECT_TRUE(collect(roblox::properties("Object")).empty());
  EXPECT_EQ(collect(roblox::events("Object")), split("Changed"));
  EXPECT_TRUE(collect(roblox::properties("Nope")).empty());
  EXPECT_TRUE(collect(roblox::events("textlabel")).empty());

  // Own lists first, then each ancestor's; classes declaring nothing are skipped.
  std::vector<std::string_view> expected = collect(roblox::lookup("TextLabel")->properties);
  for (std::string_view cls : {"GuiObject", "GuiBase2d", "Instance"}) {
    auto own = roblox::lookup(cls)->properties;
    expected.insert(expected.end(), own.begin(), own.end());
  }
  auto text_label = collect(roblox::properties("TextLabel"));
  EXPECT_EQ(text_label, expected);
  // 20 own, 27 from GuiObject, 7 from GuiBase2d and 6 from Instance make 60. Index 19 is
  // TextLabel's last name, and index 20 is GuiObject's first.
  ASSERT_EQ(text_label.size(), 20u + 27u + 7u + 6u);
  EXPECT_EQ(text_label.front(), "Font");
  EXPECT_EQ(text_label[19], "TextYAlignment");
  EXPECT_EQ(text_label[20], "Active");
  EXPECT_EQ(text_label.back(), "Sandboxed");

  // Events of Frame come only from GuiObject, GuiBase2d, Instance and Object.
  auto frame_events = collect(roblox::events("Frame"));
  EXPECT_EQ(frame_events.front(), "DragBegin");
  EXPECT_EQ(frame_events.back(), "Changed");
  // 18 from GuiObject, 1 from GuiBase2d, 9 from Instance and 1 from Object make 29, ending with
  // Object's Changed.
  EXPECT_EQ(frame_events.size(), 18u + 1u + 9u + 1u);

  // The ranges must be forward ranges, so they can be walked more than once.
  static_assert(std::forward_iterator<roblox::Members::iterator>);
  static_assert(std::ranges::forward_range<roblox::Members>);
  static_assert(std::ranges::forward_range<roblox::Ancestry>);
}

TEST(RobloxIndex, MemberChecks) {
  // Properties and events are checked separately: Changed is only an event, and Size only a
  // property.
  EXPECT_FALSE(roblox::has_property("TextLabel", "Changed"));
  EXPECT_TRUE(roblox::is_event("TextLabel", "Changed"));
  EXPECT_TRUE(roblox::has_property("Frame", "Size"));
  EXPECT_FALSE(roblox::is_event("Frame", "Size"));
  EXPECT_TRUE(roblox::has_property("PVInstance", "Pivot Offset"));
  // Names match exactly: the table's trailing blank is required, and the trimmed name fails.
  EXPECT_TRUE(roblox::has_property("StarterPlayer", "LoadCharacterLayeredClothing "));
  EXPECT_FALSE(roblox::has_property("StarterPlayer", "LoadCharacterLayeredClothing"));
  EXPECT_FALSE(roblox::has_property("Frame", "size"));
  EXPECT_FALSE(roblox::has_property("frame", "Size"));
  EXPECT_TRUE(roblox::is_event("Instance", "childAdded"));

  // Members hidden from Studio's properties panel, not from scripts, are
  // kept when a script may write them (plugin scripts' security at most) and
  // they are not deprecated.
  const std::pair<std::string_view, std::string_view> kept[] = {
      {"TextLabel", "Font"},     {"TextButton", "Font"},
      {"TextBox", "Font"},       {"Part", "Position"},
      {"Part", "Orientation"},   {"Frame", "Transparency"},
      {"Frame", "RobloxLocked"}, {"SurfaceAppearance", "ColorMapContent"},
  };
  // Hidden members are present when scripts may write them and they are not deprecated.
  for (auto [cls, member] : kept) EXPECT_TRUE(roblox::has_property(cls, member)) << cls << "." << member;
  const std::pair<std::string_view, std::string_view> left_out[] = {
      {"Frame", "AbsoluteSize"},                     // read-only
      {"TextLabel", "LocalizedText"},                // hidden, read-only
      {"TextLabel", "TextColor"},                    // hidden, deprecated
      {"Part", "Velocity"},                          // hidden, deprecated
      {"Workspace", "FilteringEnabled"},             // hidden, deprecated, plugin security
      {"TextLabel", "LocalizationMatchIdentifier"},  // hidden, Roblox scripts only
      {"ScreenGui", "OnTopOfCoreBlur"},              // hidden, Roblox scripts only
  };
  // Read-only, deprecated or restricted members are absent, even when another class's member is
  // kept.
  for (auto [cls, member] : left_out) EXPECT_FALSE(roblox::has_property(cls, member)) << cls << "." << member;

  for (std::string_view cls : {"TextLabel", "TextButton", "TextBox"})
    EXPECT_TRUE(roblox::has_text_property(cls)) << cls;
  for (std::string_view cls : {"Frame", "ImageLabel", "ScreenGui", "textlabel"})
    EXPECT_FALSE(roblox::has_text_property(cls)) << cls;
}

TEST(RobloxIndex, CreatableClasses) {
  auto names = roblox::creatable_classes();
  // The count matches the creatable total in Totals.
  ASSERT_EQ(names.size(), 356u);
  EXPECT_EQ(collect(names.first(4)), split("Accessory, AccessoryDescription, Accoutrement, Actor"));
  std::vector<std::string_view> expected;
  for (const ClassInfo& r : CLASSES)
    if (r.creatable) expected.push_back(r.name);
  // The list keeps table order, so it is sorted by name.
  EXPECT_EQ(collect(names), expected);
}

TEST(RobloxIndex, IsDeprecated) {
  // Matching is exact to the case: "workspace" is listed but "textwrap" is not. A prefix ("UI") or
  // a longer name ("UI Themes") does not match.
  const std::pair<std::string_view, bool> cases[] = {
      {"TextWrap", true},  {"UI Theme", true},  {"AllowInsertFreeModels", true},
      {"workspace", true}, {"textwrap", false}, {"ui theme", false},
      {"Text", false},     {"UI", false},       {"UI Themes", false},
      {"", false},         {"zzz", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(roblox::is_deprecated(name), expected) << name;
  // Every listed name must be reported as deprecated.
  for (std::string_view name : DEPRECATED_MEMBERS) EXPECT_TRUE(roblox::is_deprecated(name)) << name;
}

}  // namespace
