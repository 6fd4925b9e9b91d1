/*
 * Turns the addresses written in scene and template JSON into live assets, and assets back into
 * addresses. ReadAssetRef parses the JSON, Resolve asks the installed resolver or DefaultResolve
 * for the asset, and the result is handed to the current RefContext, which owns it while the field
 * holds a raw pointer. Resolve also records where each asset came from, and WriteAssetRef reads
 * that record when data is written out. The resolver, the failure mode, the origin bundle and the
 * address table share one process-wide State that has no lock of its own.
 */
#include "engine/assets/asset_reference.h"

#include <algorithm>
#include <unordered_map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/component_registry.h"
#include "engine/assets/resources.h"
#include "engine/base/log.h"
#include "engine/base/process_reset.h"
#include "engine/reflect/json.h"

namespace engine {

namespace {

struct State {
  AssetReferences::Resolver resolver;
  bool failOnBad = false;
  std::string origin;
  // Instance id -> address; one entry per distinct asset resolved. Entries of
  // assets gone are pruned as the table doubles, so bundles loaded and
  // unloaded over a long run do not grow it.
  struct Kept {
    AssetAddress address;
    // Weak, so the table does not keep an asset loaded; AddressOf treats an expired entry as no
    // address.
    std::weak_ptr<const Object> asset;
  };
  std::unordered_map<std::int64_t, Kept> addresses;
  // Table size at which the next Resolve first drops expired entries.
  std::size_t pruneAt = 64;
};

State& S() {
  static State s;
  static const bool hooked = [] {
    // Registered once, on first use of the state. A reset drops the resolver, the failure mode,
    // the origin and the addresses together.
    ProcessReset::AddHook(&s, [] { s = State{}; });
    return true;
  }();
  (void)hooked;
  return s;
}

// An absent key gives an empty string while a present but empty one is refused, so callers can
// read "empty" as "not given".
std::string StringMember(const boost::json::object& o, std::string_view key, const JsonPath& at) {
  const auto* v = o.if_contains(key);
  if (!v) return {};
  if (!v->is_string() || v->get_string().empty()) json_detail::Expected(at.Field(key), "non-empty string", *v);
  return std::string(v->get_string());
}

}  // namespace

std::string AssetAddress::Describe() const {
  std::string d = bundle.empty() ? "resource '" + asset + "'" : "bundle '" + bundle + "' asset '" + asset + "'";
  if (!sprite.empty()) d += " sprite '" + sprite + "'";
  return d;
}

AssetReferences::Resolver AssetReferences::SetResolver(Resolver resolver) {
  Resolver previous = std::move(S().resolver);
  S().resolver = std::move(resolver);
  return previous;
}

AssetReferences::Resolved AssetReferences::DefaultResolve(const std::string& bundle, const std::string& asset,
                                                          const AssetType& type, std::string& error) {
  Resolved r;
  if (bundle.empty()) {
    r.asset = Resources::Load(asset, type.name());
    if (!r.asset) error = "no " + type.name() + " \"" + asset + "\" among the built-in resources";
    return r;
  }
  std::shared_ptr<AssetBundle> b = AssetBundle::GetLoaded(bundle);
  if (!b) {
    error = "the bundle \"" + bundle + "\" is not loaded";
    return r;
  }
  r.asset = b->LoadAsset(asset, type);
  if (!r.asset) error = "no " + type.name() + " \"" + asset + "\" in the bundle \"" + bundle + "\"";
  return r;
}

AssetReferences::Resolved AssetReferences::Resolve(const AssetAddress& address, const AssetType& type,
                                                   std::string_view fromBundle, std::string& error) {
  // A sprite address names its atlas, so the atlas is what gets looked up; the caller's type is
  // checked against the sprite further down.
  const AssetType lookup = address.sprite.empty() ? type : AssetType::Of<SpriteAtlas>();
  const std::string bundle = ToLowerAscii(address.bundle);
  Resolved r = S().resolver ? S().resolver(bundle, address.asset, lookup, fromBundle, error)
                            : DefaultResolve(bundle, address.asset, lookup, error);
  if (!r.asset) return {};
  if (!address.sprite.empty()) {
    auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(r.asset);
    std::shared_ptr<Sprite> sprite = atlas ? atlas->GetSprite(address.sprite) : nullptr;
    if (!sprite) {
      error = "the atlas \"" + address.asset + "\" has no sprite \"" + address.sprite + "\"";
      return {};
    }
    // The sprite becomes the answer, and the atlas moves to `keep` so that it lives as long as the
    // reference does.
    r.keep = std::move(r.asset);
    r.asset = std::move(sprite);
  }
  if (!type.Is(r.asset.get())) {
    error = address.Describe() + " is not a " + type.name();
    return {};
  }
  State& s = S();
  if (s.addresses.size() >= s.pruneAt) {
    std::erase_if(s.addresses, [](const auto& e) { return e.second.asset.expired(); });
    // With 64 entries of which 50 survive the next pruning is at 100; with 20 survivors it stays
    // at 64.
    s.pruneAt = std::max<std::size_t>(64, s.addresses.size() * 2);
  }
  State::Kept& kept = s.addresses[r.asset->GetInstanceID()];
  kept.address = address;
  // The lower-cased name is stored, so data written back uses the form bundles are registered
  // under. An asset resolved again by another address keeps the latest one.
  kept.address.bundle = bundle;
  kept.asset = r.asset;
  return r;
}

AssetHolder::AssetHolder(const AssetHolder& other) : Component(other) {
  held.reserve(other.held.size());
  // Assets are shared, but a hold has a single owner, so the copy asks for one of its own; a
  // reference without a hold stays without.
  for (const auto& r : other.held) held.push_back({r.asset, r.keep, r.hold ? r.hold->Again() : nullptr});
}

void AssetReferences::SetFailOnBadReference(bool fail) { S().failOnBad = fail; }
bool AssetReferences::failOnBadReference() { return S().failOnBad; }

const AssetAddress* AssetReferences::AddressOf(const Object* asset) {
  if (!asset) return nullptr;
  auto it = S().addresses.find(asset->GetInstanceID());
  return it == S().addresses.end() || it->second.asset.expired() ? nullptr : &it->second.address;
}

// Saves the outer origin so that scopes nest; they must end in reverse order of their creation for
// the right one to come back.
BundleOriginScope::BundleOriginScope(std::string_view bundle) : previous_(std::move(S().origin)) {
  S().origin = std::string(bundle);
}
BundleOriginScope::~BundleOriginScope() { S().origin = std::move(previous_); }
const std::string& BundleOriginScope::current() { return S().origin; }

AssetAddress ReadAssetAddress(const boost::json::value& v, const JsonPath& at) {
  if (!v.is_object()) json_detail::Expected(at, "asset reference {\"bundle\", \"asset\"} or {\"resource\"}", v);
  const auto& o = v.get_object();
  for (const auto& kv : o) {
    const std::string_view key(kv.key().data(), kv.key().size());
    if (key != "bundle" && key != "asset" && key != "resource" && key != "sprite")
      ThrowJsonError(at, "unknown key \"" + std::string(key) + "\" in an asset reference");
  }
  AssetAddress address;
  address.bundle = StringMember(o, "bundle", at);
  address.asset = StringMember(o, "asset", at);
  address.sprite = StringMember(o, "sprite", at);
  const std::string resource = StringMember(o, "resource", at);
  if (!resource.empty()) {
    if (!address.bundle.empty() || !address.asset.empty())
      ThrowJsonError(at, "an asset reference names a resource or a bundle and asset, not both");
    // A resource is stored as an asset with an empty bundle, the form DefaultResolve takes for
    // built-in resources. "sprite" may accompany either form.
    address.asset = resource;
  } else if (address.bundle.empty() || address.asset.empty()) {
    ThrowJsonError(at, "an asset reference needs \"bundle\" and \"asset\", or \"resource\"");
  }
  return address;
}

namespace assets_detail {

Object* ReadAssetRef(const boost::json::value& v, const JsonPath& at, const AssetType& type) {
  if (v.is_null()) return nullptr;
  const AssetAddress address = ReadAssetAddress(v, at);
  RefContext* ctx = CurrentRefContext();
  // Without a context nothing would own the resolved asset, and the returned raw pointer could
  // dangle.
  if (!ctx) ThrowJsonError(at, "asset references resolve only inside a template or scene");
  std::string error;
  AssetReferences::Resolved r = AssetReferences::Resolve(address, type, ctx->bundle, error);
  if (!r.asset) {
    if (AssetReferences::failOnBadReference()) ThrowJsonError(at, error);
    const std::string path = at.ToString();
    Log::Error(std::string(ctx->source.empty() ? "(data)" : ctx->source) + ": field '" + path + "': " + error);
    return nullptr;
  }
  // The pointer is taken before `r` is moved into the context, which from then on keeps the asset
  // alive for the field's object.
  Object* asset = r.asset.get();
  ctx->held.emplace_back(ctx->object, std::move(r));
  return asset;
}

boost::json::value WriteAssetRef(const Object* asset) {
  const AssetAddress* a = AssetReferences::AddressOf(asset);
  // Null, and also an asset that did not come through Resolve, such as one made in code, is
  // written as JSON null.
  if (!a) return nullptr;
  boost::json::object o;
  if (a->bundle.empty()) {
    o["resource"] = a->asset;
  } else {
    o["bundle"] = a->bundle;
    o["asset"] = a->asset;
  }
  if (!a->sprite.empty()) o["sprite"] = a->sprite;
  return o;
}

}  // namespace assets_detail

}  // namespace engine
