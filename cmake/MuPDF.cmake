# Debian's libmupdf-dev ships static libraries only and declares none of their dependencies.
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz freetype2 libopenjp2 libjpeg zlib)
find_library(MUJS_LIBRARY mujs REQUIRED)
find_library(GUMBO_LIBRARY gumbo REQUIRED)
find_library(JBIG2DEC_LIBRARY jbig2dec REQUIRED)

add_library(MuPDF::MuPDF INTERFACE IMPORTED)
target_include_directories(MuPDF::MuPDF SYSTEM INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(MuPDF::MuPDF INTERFACE ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY} ${MUJS_LIBRARY}
                                             ${GUMBO_LIBRARY} ${JBIG2DEC_LIBRARY} PkgConfig::MUPDF_DEPS m)
