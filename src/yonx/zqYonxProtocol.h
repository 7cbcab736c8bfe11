#pragma once

// The wire protocol between the verification client and a queue server: the commands (the last
// segment of the request path), the request parameters (query "name=value", names compared
// without regard to case), and the names of the answers' headers, elements and values. The client
// (TzqYonxClientTools), the processing queue's document upload, the local queue server
// (tools/queueserver) and the tests all spell them from here.

#include <QtCore/QLatin1StringView>

namespace zq::yonx::protocol {

// ---- Commands ----

namespace command {
// Sessions and application sessions
inline constexpr QLatin1StringView CreateSession("zqcreatesession");
inline constexpr QLatin1StringView CloseSession("zqclosesession");
inline constexpr QLatin1StringView Heartbeat("zqsessionheartbeat");
inline constexpr QLatin1StringView RegisterSession("zqregistersession");
inline constexpr QLatin1StringView ReleaseSession("zqreleasesession");
// Basics, rights and applications
inline constexpr QLatin1StringView GetBasics("zqgetbasics");
inline constexpr QLatin1StringView GetOEMInfos("zqgetoeminfos");
inline constexpr QLatin1StringView GetUserInfo("zqgetuserinfo");
inline constexpr QLatin1StringView GetPermObjects("zqgetpermobjects");
inline constexpr QLatin1StringView GetSAPWorkQueueId("zqgetsapworkqueueid");
inline constexpr QLatin1StringView GetStatusXML("zqgetstatusxml");
inline constexpr QLatin1StringView GetAppInfos("zqgetappinfos");
inline constexpr QLatin1StringView GetStackList("zqgetstacklist");
inline constexpr QLatin1StringView GetStackId("zqgetstackid");
// Application set-up
inline constexpr QLatin1StringView GetAppProperties("zqgetappproperties");
inline constexpr QLatin1StringView GetFieldScheme("zqgetfieldscheme");
inline constexpr QLatin1StringView GetRecoScheme("zqgetrecoscheme");
inline constexpr QLatin1StringView GetEngineConfig("zqgetengineconfig");
inline constexpr QLatin1StringView GetEngine("zqgetengine");
inline constexpr QLatin1StringView GetResources("zqgetresources");
// Blobs
inline constexpr QLatin1StringView GetBlobList("zqgetbloblist");
inline constexpr QLatin1StringView GetBlobList2("zqgetbloblist2");
inline constexpr QLatin1StringView BlobUpload("zqblobupload");
inline constexpr QLatin1StringView GetBlob("zqgetblob");
inline constexpr QLatin1StringView DeleteBlob("zqdeleteblob");
inline constexpr QLatin1StringView DeleteBlobs("zqdeleteblobs");
inline constexpr QLatin1StringView ChangeBlob("zqchangeblob");
inline constexpr QLatin1StringView ChangeBlobs("zqchangeblobs");
inline constexpr QLatin1StringView GetDocContent("zqgetdoccontent");
// Tacks
inline constexpr QLatin1StringView GetTackList("zqgettacklist");
inline constexpr QLatin1StringView GetTack("zqgettack");
inline constexpr QLatin1StringView DocumentUpdate("zqdocumentupdate");
inline constexpr QLatin1StringView DeleteTack("zqdeletetack");
inline constexpr QLatin1StringView DocumentUpload("zqdocumentupload");
inline constexpr QLatin1StringView Export("zqexport");
// A document of the processing queue with its blobs (after its blobs went through BlobUpload
// without an application).
inline constexpr QLatin1StringView DocUpload("zqdocupload");
// Training data and scan profiles
inline constexpr QLatin1StringView SetTrainingData("zqsettrainingdata");
inline constexpr QLatin1StringView GetTraining("zqgettraining");
inline constexpr QLatin1StringView GetScanProfiles("zqgetscanprofiles");
inline constexpr QLatin1StringView GetScanProfile("zqgetscanprofile");
inline constexpr QLatin1StringView DeleteScanProfile("zqdeletescanprofile");
inline constexpr QLatin1StringView SetScanProfile("zqsetscanprofile");
} // namespace command

// ---- Request parameters ----

namespace param {
inline constexpr QLatin1StringView SessionId("sessionid");
inline constexpr QLatin1StringView User("user");
inline constexpr QLatin1StringView Password("password");
inline constexpr QLatin1StringView AutoLogin("autologin");
// The ticket of a held log-on, sent back when it tries again
inline constexpr QLatin1StringView RetryTicket("retryticket");
inline constexpr QLatin1StringView Token("token");
inline constexpr QLatin1StringView Object("object");
inline constexpr QLatin1StringView StackId("stackid");
inline constexpr QLatin1StringView Type("type");
inline constexpr QLatin1StringView Language("language");
inline constexpr QLatin1StringView LogicalSystemName("logicalsystemname");
inline constexpr QLatin1StringView AuthCode("authcode");
inline constexpr QLatin1StringView Application("application");
inline constexpr QLatin1StringView Queue("queue");
inline constexpr QLatin1StringView Scheme("scheme");
inline constexpr QLatin1StringView Engine("engine");
inline constexpr QLatin1StringView OSPlatform("osplatform");
inline constexpr QLatin1StringView Script("script");
inline constexpr QLatin1StringView Id("id");
inline constexpr QLatin1StringView TackId("tackid");
inline constexpr QLatin1StringView BlobId("blobid");
inline constexpr QLatin1StringView DocId("docid");
inline constexpr QLatin1StringView State("state");
inline constexpr QLatin1StringView Tacked("tacked");
inline constexpr QLatin1StringView Extension("extension");
inline constexpr QLatin1StringView Name("name");
inline constexpr QLatin1StringView Temp("temp");
inline constexpr QLatin1StringView SortId("sortid");
inline constexpr QLatin1StringView Update("update");
inline constexpr QLatin1StringView Hash("hash");
inline constexpr QLatin1StringView Uploader("uploader");
inline constexpr QLatin1StringView Updater("updater");
inline constexpr QLatin1StringView KeepBlobs("keepblobs");
inline constexpr QLatin1StringView JustLinkRefs("justlinkrefs");
inline constexpr QLatin1StringView KeyValue("keyvalue");
inline constexpr QLatin1StringView FelgarProjectId("felgarprojectid");
inline constexpr QLatin1StringView Host("host");
inline constexpr QLatin1StringView Profile("profile");
inline constexpr QLatin1StringView Repository("repository");
// A tack fetched to be shown (its lock taken), and the version of the tack a change is based on;
// requests without them are served as before: no lock, no check.
inline constexpr QLatin1StringView Open("open");
inline constexpr QLatin1StringView Version("version");
} // namespace param

// ---- Answers ----

namespace answer {
// Response headers
inline constexpr QLatin1StringView ErrorMessage("Error-Message");
inline constexpr QLatin1StringView BlobHash("BlobHash");
inline constexpr QLatin1StringView BlobIdHeader("BlobId");
inline constexpr QLatin1StringView DocIdHeader("DocId");
inline constexpr QLatin1StringView DocumentIdHeader("DocumentId");
// The version of a tack as fetched or as written
inline constexpr QLatin1StringView TackVersionHeader("TackVersion");
// Root elements
inline constexpr QLatin1StringView Root("zqAnswer");
inline constexpr QLatin1StringView OEMRoot("zqOEM");
inline constexpr QLatin1StringView StatusRoot("zqStatus");
inline constexpr QLatin1StringView PermObjectsRoot("zqPermObjects");
inline constexpr QLatin1StringView ResourcesRoot("zqResources");
inline constexpr QLatin1StringView RecognitionSchemeRoot("zqRecognitionScheme");
inline constexpr QLatin1StringView TrainingDataRoot("zqTrainingData");
inline constexpr QLatin1StringView ScanProfilesRoot("zqScanProfiles");
inline constexpr QLatin1StringView ExportRoot("zqYonxExport");
// Values
inline constexpr QLatin1StringView SessionId("SessionId");
inline constexpr QLatin1StringView InstanceToken("InstanceToken");
inline constexpr QLatin1StringView Message("Message");
inline constexpr QLatin1StringView Result("Result");
// Given with a held log-on: sent back as its retryticket, it keeps the log-on's place
inline constexpr QLatin1StringView RetryTicket("RetryTicket");
inline constexpr QLatin1StringView Token("Token");
inline constexpr QLatin1StringView BlobId("BlobId");
// One tack of an export request, and one tack the export set aside (its reason as attribute).
inline constexpr QLatin1StringView ExportTack("TId");
inline constexpr QLatin1StringView ExportFailed("Failed");
inline constexpr QLatin1StringView ExportFailedReason("Reason");
// One tack of the request that stays marked for export (its reason as attribute): a move whose
// destination queue is in use waits for a later run.
inline constexpr QLatin1StringView ExportWaiting("Waiting");
} // namespace answer

} // namespace zq::yonx::protocol
