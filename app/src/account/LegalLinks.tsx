import { websiteUrl } from "./serviceAddress";

export function LegalLinks() {
  const site = websiteUrl();
  return (
    <nav className="legal-links" aria-label="Legal">
      <a href={`${site}/privacy`} target="_blank" rel="noopener noreferrer">
        Privacy Policy
      </a>
      <a href={`${site}/terms`} target="_blank" rel="noopener noreferrer">
        Terms of Service
      </a>
    </nav>
  );
}
