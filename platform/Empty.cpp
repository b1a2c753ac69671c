// Keeps libraries whose folder has no sources yet non-empty.
[[maybe_unused]] static int EmptyTranslationUnitAnchor = 0;
