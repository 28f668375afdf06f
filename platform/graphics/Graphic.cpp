/*
 * Keeps a process-wide table from class name to file extensions and a factory, and uses it to turn
 * a file name into a loaded graphic. TPicture cuts the extension from the name, looks up the
 * class, has its factory build an empty graphic, then lets that graphic read the file through a
 * stream. One mutex guards the table, and classes must be registered before a lookup can find
 * them.
 */
#include "platform/graphics/Graphic.h"

#include <map>
#include <mutex>

namespace vellumo {

namespace {

struct TRegistry {
  std::mutex Lock;
  struct TClass {
    std::vector<std::string> Extensions;
    TGraphicFactory Factory;
  };
  std::map<std::string, TClass> Classes;
};

TRegistry& Registry() {
  // Built on the first call, so registration also works from other files' static initialisers.
  static TRegistry registry;
  return registry;
}

std::string LowerExtension(std::string E) {
  // Drops one leading dot, so ".PNG" and "png" both become "png"; only ASCII letters are lowered.
  if (!E.empty() && E[0] == '.') E.erase(0, 1);
  for (char& c : E)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return E;
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

void RegisterGraphicClass(const std::string& ClassName, const std::vector<std::string>& Extensions,
                          TGraphicFactory Factory) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  auto& c = r.Classes[ClassName];
  // A repeated name returns its existing entry, whose old extensions must go first.
  c.Extensions.clear();
  for (const std::string& e : Extensions) c.Extensions.push_back(LowerExtension(e));
  c.Factory = std::move(Factory);
}

std::unique_ptr<TGraphic> CreateGraphicByClassName(const std::string& ClassName) {
  TRegistry& r = Registry();
  TGraphicFactory factory;
  {
    std::lock_guard<std::mutex> lock(r.Lock);
    auto it = r.Classes.find(ClassName);
    if (it == r.Classes.end()) return nullptr;
    // Copied so the factory runs after the lock is released; the mutex is not recursive, and a
    // factory using the registry would deadlock.
    factory = it->second.Factory;
  }
  return factory();
}

bool IsGraphicClassRegistered(const std::string& ClassName) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  return r.Classes.count(ClassName) != 0;
}

std::string GraphicClassForExtension(std::string Extension) {
  Extension = LowerExtension(Extension);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  // The map is sorted by name, so when two classes share an extension the lowest class name wins,
  // whatever the registration order.
  for (const auto& [name, c] : r.Classes)
    for (const std::string& e : c.Extensions)
      if (e == Extension) return name;
  return {};
}

std::string GraphicExtensionForClass(const std::string& ClassName) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Lock);
  auto it = r.Classes.find(ClassName);
  if (it == r.Classes.end() || it->second.Extensions.empty()) return {};
  return it->second.Extensions.front();
}

std::unique_ptr<TGraphic> TBitmapGraphic::Clone() const {
  auto copy = std::make_unique<TBitmapGraphic>();
  copy->FBitmap.Assign(FBitmap);
  copy->FTransparent = FTransparent;
  return copy;
}

void TPicture::LoadFromFile(const std::string& FileName) {
  size_t dot = FileName.find_last_of('.');
  size_t slash = FileName.find_last_of('/');
  // A dot before the last slash belongs to a directory: "a.b/c" gives no extension, "a.b/c.png"
  // gives ".png".
  std::string ext = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                        ? std::string()
                        : FileName.substr(dot);
  std::string name = GraphicClassForExtension(ext);
  std::unique_ptr<TGraphic> g = name.empty() ? nullptr : CreateGraphicByClassName(name);
  if (!g) throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
  g->LoadFromFile(FileName);
  // Replaced only after loading succeeds; if it throws, the previous graphic stays.
  FGraphic = std::move(g);
}

}  // namespace vellumo
