// Writes the product icon at the hicolor theme's sizes: icon_sizes SOURCE.png OUTDIR SIZE...
// Each size goes to OUTDIR/SIZExSIZE.png.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct UnrefObject {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, UnrefObject>;

struct FreeError {
  void operator()(GError* e) const { g_error_free(e); }
};

int fail(const std::string& what, GError* error) {
  std::unique_ptr<GError, FreeError> owned(error);
  std::fprintf(stderr, "icon_sizes: %s: %s\n", what.c_str(), error ? error->message : "failed");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon_sizes SOURCE.png OUTDIR SIZE...\n");
    return 2;
  }
  GError* error = nullptr;
  Pixbuf source(gdk_pixbuf_new_from_file(argv[1], &error));
  if (!source) return fail(argv[1], error);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "icon_sizes: bad size %s\n", argv[i]);
      return 2;
    }
    Pixbuf scaled(gdk_pixbuf_scale_simple(source.get(), size, size, GDK_INTERP_HYPER));
    const std::string out = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + ".png";
    if (!scaled || !gdk_pixbuf_save(scaled.get(), out.c_str(), "png", &error, nullptr))
      return fail(out, error);
  }
  return 0;
}
