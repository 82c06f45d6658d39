#pragma once
// Paths of the reader's parts inside a book package.
#include <string>

#include "core/export.h"

extern QUOR_EXPORT const std::string QuorXPSTextFlowSectionsFile;
extern QUOR_EXPORT const std::string QuorXPSTextFlowDir;
extern QUOR_EXPORT const std::string QuorXPSUriMap;
extern QUOR_EXPORT const std::string QuorXPSPagesDir;
extern QUOR_EXPORT const std::string QuorXPSPagesDir2;
extern QUOR_EXPORT const std::string QuorXPSPagesDirProbeFile;
extern QUOR_EXPORT const std::string QuorXPSComponentExtensionFPage;
extern QUOR_EXPORT const std::string QuorXPSComponentExtensionRels;
extern QUOR_EXPORT const std::string QuorXPSImagesDir;
extern QUOR_EXPORT const std::string QuorXPSMetaDataDir;
extern QUOR_EXPORT const std::string QuorXPSWDLRMetadataFile;
extern QUOR_EXPORT const std::string QuorXPSCoverImage;
extern QUOR_EXPORT const std::string QuorXPSSequenceFile;
extern QUOR_EXPORT const std::string QuorXPSAudiobookDirectory;
extern QUOR_EXPORT const std::string QuorXPSAudiobookMetadataFile;
extern QUOR_EXPORT const std::string QuorXPSAudiobookReferencesFile;
