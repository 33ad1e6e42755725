/*
 * Builds the rule tables that the upload bodies are checked against. The helper functions hold the
 * rows shared by the creation and update tables, so a change to one of them reaches both. Each
 * table is a function-local static, built on the first call and returned by reference for the rest
 * of the program.
 */
#include "routes/uploads/validations.h"

namespace norvessa::routes::uploads {

using namespace validator;

namespace {

ValidationOption UrlRule() {
  return {.Key = "url",
          .IsOptional = true,
          .Validators = {{IsURL, "URL must be a valid URL"}},
          .Transformers = {Trim}};
}

// The type is lowercased as well as trimmed, so "Image/PNG" becomes "image/png".
ValidationOption MimeTypeRule() {
  return {.Key = "mimeType",
          .IsOptional = true,
          .Validators = {{MaxLength(100), "MIME type must be at most 100 characters"}},
          .Transformers = {Trim, ToLower}};
}

// Zero is accepted, so an empty file passes.
ValidationOption SizeRule() {
  return {.Key = "size",
          .IsOptional = true,
          .Validators = {{IsNumber, "Size must be a number"},
                         {Min(0), "Size must be greater than or equal to 0"}}};
}

}  // namespace

const Rules& UploadRules() {
  static const Rules rules = {
      {.Key = "uuid",
       .IsOptional = true,
       .Validators = {{IsUUID, "Invalid UUID format"}},
       .Transformers = {Trim}},
      {.Key = "filename",
       .Validators = {{IsNotEmpty, "Filename is required"},
                      {MinLength(1), "Filename must be at least 1 character"},
                      {MaxLength(255), "Filename must be at most 255 characters"}},
       .Transformers = {Trim}},
      UrlRule(),
      MimeTypeRule(),
      SizeRule(),
  };
  return rules;
}

const Rules& UpdateUploadRules() {
  static const Rules rules = {UrlRule(), MimeTypeRule(), SizeRule()};
  return rules;
}

// The url row is written out instead of using UrlRule, because here the url is required. The uuids
// have no Trim, unlike the single uuid of UploadRules.
const Rules& MarkSyncedRules() {
  static const Rules rules = {
      {.Key = "uuids",
       .Validators = {{IsNotEmpty, "UUIDs are required"},
                      {MinLength(1), "At least one UUID is required"},
                      {Each(IsUUID), "Invalid UUID format"}}},
      {.Key = "url",
       .Validators = {{IsNotEmpty, "URL is required"}, {IsURL, "URL must be a valid URL"}},
       .Transformers = {Trim}},
  };
  return rules;
}

}  // namespace norvessa::routes::uploads
