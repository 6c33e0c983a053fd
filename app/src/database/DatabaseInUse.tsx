/** Shown when another tab of this browser holds the local database. */
export function DatabaseInUse() {
  return (
    <div role="alert" className="database-in-use">
      <h1 className="database-in-use-title">Orbalune is open in another tab</h1>
      <p className="database-in-use-text">
        Your notes live in this browser, and only one tab can use them at a time. Close the other tab, then try
        again.
      </p>
      {/* The UI kit's primary button classes. */}
      <button type="button" className="ui-button ui-button-primary" onClick={() => window.location.reload()}>
        Try again
      </button>
    </div>
  );
}
