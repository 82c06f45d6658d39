# Third-party libraries of libQuorNative, found for the host or the armhf target.
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
