#include "BookPaths.h"

const std::string QuorXPSTextFlowSectionsFile = "/Documents/1/Other/WDLR/Flow/Sections.xml";
const std::string QuorXPSTextFlowDir = "/Documents/1/Other/WDLR/Flow";
const std::string QuorXPSUriMap = "/Documents/1/Other/WDLR/UriMap.xml";
const std::string QuorXPSPagesDir = "/Documents/1/Pages";
const std::string QuorXPSPagesDir2 = "/Pages";
const std::string QuorXPSPagesDirProbeFile = "/Documents/1/Pages/2.fpage";
const std::string QuorXPSComponentExtensionFPage = "fpage";
const std::string QuorXPSComponentExtensionRels = "rels";
const std::string QuorXPSImagesDir = "/Resources";
const std::string QuorXPSMetaDataDir = "/Documents/1/Metadata";
const std::string QuorXPSWDLRMetadataFile = "/Documents/1/Other/WDLR/Metadata.xml";
const std::string QuorXPSCoverImage = "/Documents/1/Other/WDLR/CoverArt.jpg";
const std::string QuorXPSSequenceFile = "/FixedDocumentSequence.fdseq";
const std::string QuorXPSAudiobookDirectory = "/Documents/1/Other/WDLR/Audio";
const std::string QuorXPSAudiobookMetadataFile = "/Documents/1/Other/WDLR/Audio/Audio.xml";
const std::string QuorXPSAudiobookReferencesFile = "/Documents/1/Other/WDLR/Audio/References.xml";
