// The one HTTP client of the service. Failures come back as values, never as throws, and no
// failure carries the request's token or body.
import { apiBaseUrl, requestUrl } from "./serviceAddress";

export type ApiFailure = "offline" | "unauthorized" | "forbidden" | "conflict" | "failed";

export type ApiMethod = "GET" | "POST" | "DELETE";

export interface ApiRequest {
  path: string;
  method: ApiMethod;
  body?: unknown;
  accessToken?: string;
}

export type ApiResult = { ok: true; body: unknown } | { ok: false; failure: ApiFailure };

export function failureOfStatus(status: number): ApiFailure {
  if (status === 401) return "unauthorized";
  if (status === 403) return "forbidden";
  if (status === 409) return "conflict";
  return "failed";
}

/** A property of an object, or undefined for anything that is not one. */
export function readField(value: unknown, name: string): unknown {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  return Object.prototype.hasOwnProperty.call(value, name) ? (value as Record<string, unknown>)[name] : undefined;
}

function parseBody(text: string): unknown {
  if (text === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export async function apiRequest({ path, method, body, accessToken }: ApiRequest): Promise<ApiResult> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["content-type"] = "application/json";
  if (accessToken !== undefined) headers["authorization"] = `Bearer ${accessToken}`;
  let response: Response;
  let text: string;
  try {
    response = await fetch(requestUrl(apiBaseUrl(), path), {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: "include",
    });
    text = await response.text();
  } catch {
    return { ok: false, failure: "offline" };
  }
  if (response.status < 200 || response.status > 299) return { ok: false, failure: failureOfStatus(response.status) };
  return { ok: true, body: parseBody(text) };
}

/** A GET of raw bytes with only the bearer token; undefined for any failure. */
export async function downloadBlob(path: string, accessToken: string): Promise<Blob | undefined> {
  try {
    const response = await fetch(requestUrl(apiBaseUrl(), path), {
      method: "GET",
      headers: { authorization: `Bearer ${accessToken}` },
      credentials: "include",
    });
    if (response.status < 200 || response.status > 299) return undefined;
    return await response.blob();
  } catch {
    return undefined;
  }
}
