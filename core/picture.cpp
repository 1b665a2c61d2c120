/*
 * Builds layer pictures and hands out their pixels: a decoded picture is stored as plain 32-bit
 * pixels, becomes an ordinary bitmap without its file form when first drawn into, and a holder
 * counts every surface it hands out.
 */
#include "picture.h"

#include "errors.h"

namespace ormel {

LayerPicture LayerPicture::FromBitmap(Bitmap bitmap, std::shared_ptr<const PictureFileForm> form) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  return {Kind::kBitmap, std::move(bitmap), width, height, std::move(form)};
}

LayerPicture LayerPicture::Decoded(Bitmap shown, std::shared_ptr<const PictureFileForm> form) {
  const int width = shown.Width();
  const int height = shown.Height();
  // Kept as the 32-bit bitmap it becomes when drawn into.
  if (!shown.IsPlain32() || shown.Masks() != kMasks888) {
    Bitmap plain(width, height);
    CopyBlock(plain, 0, 0, shown, 0, 0, width, height);
    plain.MarkClean();
    shown = std::move(plain);
  }
  return {Kind::kDecoded, std::move(shown), width, height, std::move(form)};
}

LayerPicture LayerPicture::Frame(int width, int height,
                                 std::shared_ptr<const PictureFileForm> form) {
  return {Kind::kFrame, Bitmap(), width, height, std::move(form)};
}

std::size_t LayerPicture::KeptBytes() const {
  return m_pixels.Pixels().size() + m_pixels.ColorTable().size() * sizeof(TColor) +
         (m_form ? m_form->KeptBytes() : 0);
}

const Bitmap* LayerPicture::Shown() const {
  return m_kind == Kind::kBitmap || m_kind == Kind::kDecoded ? &m_pixels : nullptr;
}

Bitmap& LayerPicture::DrawingBitmap() {
  if (m_kind == Kind::kDecoded) {
    m_kind = Kind::kBitmap;
    // Drawing makes the pixels stop matching the stored file form, so the form is dropped.
    m_form.reset();
  }
  if (m_kind != Kind::kBitmap) ThrowNotABitmap();
  return m_pixels;
}

Bitmap& LayerHolder::Surface() {
  // Counted first, so even a frame that then throws counts as a change.
  ++m_changes;
  if (IsEmpty()) m_picture = LayerPicture::FromBitmap(Bitmap(m_width, m_height));
  return m_picture.DrawingBitmap();
}

const Bitmap& LayerHolder::ShownOrThrow() const {
  const Bitmap* shown = m_picture.Shown();
  if (!shown) ThrowNotABitmap();
  return *shown;
}

}  // namespace ormel
